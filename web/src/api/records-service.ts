/**
 * Records of the local API for diagnosis and action plans, settings and the
 * hardware profile, model installation, self-development, code review, the
 * release update and plugins, with their acceptance rules.
 */
import { MessageFailure } from "./failure";
import {
  accept,
  anyOf,
  boolean,
  integer,
  isRecord,
  listOf,
  literal,
  mapped,
  nonBlankText,
  nullable,
  number,
  recordOf,
  refused,
  safeInteger,
  text,
  where,
  wholeRecordOf,
  type JsonRecord,
  type Schema,
} from "./schema";

// ---------------------------------------------------------------- diagnosis and plans

export interface DiagnosticAction {
  action: string;
  component: string;
  reason: string;
  issue_codes: string[];
  automatic: boolean;
  requires_privileges: boolean;
}

export interface DiagnosticsReport {
  ready: boolean;
  fully_automatic: boolean;
  actions: DiagnosticAction[];
}

export type DiagnosticsSeverity = "ready" | "critical" | "warning";

const diagnosticsReport: Schema<DiagnosticsReport> = recordOf({
  ready: boolean,
  fully_automatic: boolean,
  actions: listOf(
    recordOf({
      action: text,
      component: text,
      reason: text,
      issue_codes: listOf(text),
      automatic: boolean,
      requires_privileges: boolean,
    }),
  ),
});

export function acceptDiagnosticsReport(value: unknown): DiagnosticsReport {
  const report = accept(diagnosticsReport, value, "Die API hat ungültige Diagnosedaten geliefert.");
  if (report.ready !== (report.actions.length === 0)) {
    throw new MessageFailure("Der gemeldete Diagnosezustand ist widersprüchlich.");
  }
  return report;
}

export function diagnosticsSeverity(report: DiagnosticsReport): DiagnosticsSeverity {
  if (report.ready) return "ready";
  return report.actions.some((action) => !action.automatic) ? "critical" : "warning";
}

/** Kept whole: a plan entry goes back to the service exactly as received. */
export interface PlanAction {
  action: string;
  component: string;
  [extra: string]: unknown;
}

export interface LlmPlan {
  model: string;
  valid: boolean;
  errors: string[];
  actions: PlanAction[];
}

export interface PlanValidation {
  valid: boolean;
  errors: string[];
}

const actionPlan: Schema<PlanAction[]> = listOf(wholeRecordOf({ action: nonBlankText, component: nonBlankText }));

export function acceptActionPlan(value: unknown): PlanAction[] {
  return accept(actionPlan, value, "Der Maßnahmenplan enthält ungültige Aktionen.");
}

const llmPlanHead = recordOf({ model: text, valid: boolean, errors: listOf(text) });

export function acceptLlmPlan(value: unknown): LlmPlan {
  const head = accept(llmPlanHead, value, "Die API hat einen ungültigen LLM-Maßnahmenplan geliefert.");
  const actions = acceptActionPlan((value as JsonRecord).actions);
  if (head.valid !== (head.errors.length === 0)) {
    throw new MessageFailure("Die LLM-Planvalidierung ist widersprüchlich.");
  }
  return { ...head, actions };
}

const planValidation: Schema<PlanValidation> = where(
  recordOf({ valid: boolean, errors: listOf(text) }),
  (validation) => validation.valid === (validation.errors.length === 0),
);

export function acceptPlanValidation(value: unknown): PlanValidation {
  return accept(planValidation, value, "Die API hat eine ungültige Planvalidierung geliefert.");
}

// ---------------------------------------------------------------- settings and hardware

export type SettingValueType = "string" | "integer" | "number" | "boolean" | "string_list" | "integer_list";
export type RestartScope = "none" | "api" | "stack" | "install";
export type SettingValue = string | number | boolean | string[] | number[];

export interface SettingParameter {
  key: string;
  group: string;
  name: string;
  value_type: SettingValueType;
  restart_scope: RestartScope;
  options: string[];
  value: SettingValue;
}

export interface SettingsCatalog {
  settings: SettingParameter[];
  protected_groups: string[];
}

const settingValue: Schema<SettingValue> = anyOf(text, number, boolean, listOf(text), listOf(integer));

const settingParameter: Schema<SettingParameter> = recordOf({
  key: text,
  group: text,
  name: text,
  value_type: literal("string", "integer", "number", "boolean", "string_list", "integer_list"),
  restart_scope: literal("none", "api", "stack", "install"),
  options: listOf(text),
  value: settingValue,
});

export function acceptSettingsCatalog(value: unknown): SettingsCatalog {
  if (!isRecord(value) || !Array.isArray(value.settings) || listOf(text).read(value.protected_groups) === refused) {
    throw new MessageFailure("Die API hat keinen gueltigen Einstellungskatalog geliefert.");
  }
  const settings = value.settings.map((entry) =>
    accept(settingParameter, entry, "Die API hat einen ungueltigen Einstellungsparameter geliefert."),
  );
  return { settings, protected_groups: [...(value.protected_groups as string[])] };
}

export type HardwareRecommendationValue = string | number | boolean;

export interface HardwareRecommendation {
  key: string;
  value: HardwareRecommendationValue;
  reason: string;
}

export interface HardwareProfile {
  cpu_model: string;
  logical_threads: number;
  ram_total_bytes: number;
  gpu_name: string | null;
  gpu_type: string | null;
  compute_backend: string;
  applied: boolean;
  recommendations: HardwareRecommendation[];
}

const hardwareHead = recordOf({
  cpu_model: text,
  logical_threads: number,
  ram_total_bytes: number,
  gpu_name: nullable(text),
  gpu_type: nullable(text),
  compute_backend: text,
  applied: boolean,
});

const hardwareRecommendation: Schema<HardwareRecommendation> = recordOf({
  key: text,
  value: anyOf(text, number, boolean),
  reason: text,
});

export function acceptHardwareProfile(value: unknown): HardwareProfile {
  const head = hardwareHead.read(value);
  const list = isRecord(value) ? value.recommendations : undefined;
  if (head === refused || !Array.isArray(list)) {
    throw new MessageFailure("Die API hat kein gueltiges Hardwareprofil geliefert.");
  }
  const recommendations = list.map((entry) =>
    accept(hardwareRecommendation, entry, "Die API hat eine ungueltige Hardwareempfehlung geliefert."),
  );
  return { ...head, recommendations };
}

// ---------------------------------------------------------------- models

export interface ModelInstallResult {
  name: string;
  sha256: string;
  size_bytes: number;
  updated: boolean;
  restart_required: boolean;
}

const modelInstallResult: Schema<ModelInstallResult> = recordOf({
  name: text,
  sha256: where(text, (digest) => /^[0-9a-f]{64}$/.test(digest)),
  size_bytes: where(safeInteger, (size) => size > 0),
  updated: boolean,
  restart_required: boolean,
});

export function acceptModelInstallResult(value: unknown): ModelInstallResult {
  return accept(modelInstallResult, value, "Die API hat ungültige Modellinstallationsdaten geliefert.");
}

// ---------------------------------------------------------------- self-development and review

export interface SelfDevelopmentIdea {
  priority: number;
  text: string;
}

export interface SelfDevelopmentLogEntry {
  timestamp: string;
  summary: string;
}

export interface SelfDevelopmentState {
  active: boolean;
  stop_requested: boolean;
  checkpoint: string;
  ideas: SelfDevelopmentIdea[];
  log: SelfDevelopmentLogEntry[];
}

const selfDevelopmentHead = recordOf({ active: boolean, stop_requested: boolean, checkpoint: text });
const selfDevelopmentIdea: Schema<SelfDevelopmentIdea> = recordOf({ priority: number, text: text });
const selfDevelopmentLogEntry: Schema<SelfDevelopmentLogEntry> = recordOf({ timestamp: text, summary: text });

export function acceptSelfDevelopmentState(value: unknown): SelfDevelopmentState {
  const head = selfDevelopmentHead.read(value);
  if (head === refused || !Array.isArray((value as JsonRecord).ideas) || !Array.isArray((value as JsonRecord).log)) {
    throw new MessageFailure("Die API hat einen ungueltigen Selbstentwicklungszustand geliefert.");
  }
  const record = value as { ideas: unknown[]; log: unknown[] };
  const ideas = record.ideas.map((idea) =>
    accept(selfDevelopmentIdea, idea, "Die API hat ungueltige Selbstentwicklungs-Ideen geliefert."),
  );
  const log = record.log.map((entry) =>
    accept(selfDevelopmentLogEntry, entry, "Die API hat ein ungueltiges Selbstentwicklungs-Log geliefert."),
  );
  return { ...head, ideas, log };
}

export type ActivityStatus = "OK" | "WARNING" | "FAILED" | "SKIPPED" | "RUNNING";

export interface ActivityEvent {
  id: string;
  timestamp: string;
  agent: string;
  role: string;
  job_id: string;
  plugin: string | null;
  status: ActivityStatus;
  action: string;
  source: string | null;
  target: string | null;
  result: string | null;
  duration_ms: number | null;
  current_file: string | null;
  current_url: string | null;
  current_task: string;
  next_step: string | null;
  step: number | null;
  total_steps: number | null;
}

const activityCore = recordOf({
  id: text,
  timestamp: text,
  agent: text,
  role: text,
  job_id: text,
  status: literal("OK", "WARNING", "FAILED", "SKIPPED", "RUNNING"),
  action: text,
  current_task: text,
});

// Checked in this order after the core; the first bad one is named.
const activityNullableFields = [
  ["plugin", nullable(text)],
  ["source", nullable(text)],
  ["target", nullable(text)],
  ["result", nullable(text)],
  ["duration_ms", nullable(number)],
  ["current_file", nullable(text)],
  ["current_url", nullable(text)],
  ["next_step", nullable(text)],
  ["step", nullable(number)],
  ["total_steps", nullable(number)],
] as const;

function acceptActivityEvent(value: unknown): ActivityEvent {
  const core = accept(activityCore, value, "Die API hat ein ungueltiges Activity-Ereignis geliefert.");
  const record = value as JsonRecord;
  const fields: JsonRecord = {};
  for (const [name, schema] of activityNullableFields) {
    const read = Object.hasOwn(record, name) ? schema.read(record[name]) : refused;
    if (read === refused) throw new MessageFailure(`Ungueltiges Activity-Feld: ${name}`);
    fields[name] = read;
  }
  const nullableFields = fields as Pick<ActivityEvent, (typeof activityNullableFields)[number][0]>;
  return {
    id: core.id,
    timestamp: core.timestamp,
    agent: core.agent,
    role: core.role,
    job_id: core.job_id,
    plugin: nullableFields.plugin,
    status: core.status,
    action: core.action,
    source: nullableFields.source,
    target: nullableFields.target,
    result: nullableFields.result,
    duration_ms: nullableFields.duration_ms,
    current_file: nullableFields.current_file,
    current_url: nullableFields.current_url,
    current_task: core.current_task,
    next_step: nullableFields.next_step,
    step: nullableFields.step,
    total_steps: nullableFields.total_steps,
  };
}

export function acceptActivityLog(value: unknown): ActivityEvent[] {
  if (!Array.isArray(value)) throw new MessageFailure("Die API hat ein ungueltiges Activity-Log geliefert.");
  return value.map(acceptActivityEvent);
}

export interface SelfReviewResult {
  objective: string;
  source_name: string;
  review_model: string;
  coding_model: string;
  review_notes: string;
  revised_code: string;
}

const selfReviewResult: Schema<SelfReviewResult> = recordOf({
  objective: text,
  source_name: text,
  review_model: text,
  coding_model: text,
  review_notes: text,
  revised_code: text,
});

export function acceptSelfReviewResult(value: unknown): SelfReviewResult {
  return accept(selfReviewResult, value, "Die API hat ungueltige Selbstkontrolldaten geliefert.");
}

// ---------------------------------------------------------------- release update

export interface ReleaseUpdateResult {
  repository: string;
  branch: string;
  commit: string;
  upstream: string | null;
  ahead: number | null;
  behind: number | null;
  dirty: boolean;
  script: string;
  build_log: string;
  rpm_path: string | null;
  installed: boolean;
  install_command: string | null;
}

const releaseUpdateResult: Schema<ReleaseUpdateResult> = recordOf({
  repository: text,
  branch: text,
  commit: text,
  upstream: nullable(text),
  ahead: nullable(number),
  behind: nullable(number),
  dirty: boolean,
  script: text,
  build_log: text,
  rpm_path: nullable(text),
  installed: boolean,
  install_command: nullable(text),
});

export function acceptReleaseUpdateResult(value: unknown): ReleaseUpdateResult {
  return accept(releaseUpdateResult, value, "Ungültiges Release-Update-Ergebnis.");
}

// ---------------------------------------------------------------- plugins

export interface PluginStatus {
  name: string;
  version: string;
  description: string;
  entrypoint: string;
  allowed_interfaces: string[];
  activation_requires_confirmation: boolean;
  active: boolean;
  state: string;
}

export interface PluginReport {
  active_plugins: string[];
  plugins: PluginStatus[];
}

const pluginStatus: Schema<PluginStatus> = recordOf({
  name: text,
  version: text,
  description: text,
  entrypoint: text,
  allowed_interfaces: listOf(text),
  activation_requires_confirmation: boolean,
  active: boolean,
  state: text,
});

export function acceptPluginStatus(value: unknown): PluginStatus {
  return accept(pluginStatus, value, "Die API hat einen ungueltigen Plugin-Status geliefert.");
}

const pluginReport: Schema<PluginReport> = recordOf({
  active_plugins: listOf(text),
  plugins: listOf(pluginStatus),
});

export function acceptPluginReport(value: unknown): PluginReport {
  return accept(pluginReport, value, "Die API hat einen ungueltigen Plugin-Bericht geliefert.");
}

export interface PluginPanel {
  plugin: string;
  title: string;
  description: string;
  items: string[];
}

const pluginPanel: Schema<PluginPanel> = recordOf({
  plugin: text,
  title: text,
  description: text,
  items: listOf(text),
});

/** A list answer: one message when it is no list, another for a bad element. */
function acceptList<T>(value: unknown, notAList: string, element: Schema<T>, badElement: string): T[] {
  if (!Array.isArray(value)) throw new MessageFailure(notAList);
  return value.map((entry) => accept(element, entry, badElement));
}

export function acceptPluginPanels(value: unknown): PluginPanel[] {
  return acceptList(
    value,
    "Die API hat keine gültigen Plugin-Panels geliefert.",
    pluginPanel,
    "Die API hat ein ungültiges Plugin-Panel geliefert.",
  );
}

export interface ChatDecorator {
  plugin: string;
  schema_version: 1;
  kind: "code-block";
  max_blocks: number;
  show_language: boolean;
  copy_button: boolean;
}

const chatDecorator: Schema<ChatDecorator> = recordOf({
  plugin: text,
  schema_version: literal(1),
  kind: literal("code-block"),
  max_blocks: where(integer, (count) => count >= 1 && count <= 50),
  show_language: boolean,
  copy_button: boolean,
});

export function acceptChatDecorators(value: unknown): ChatDecorator[] {
  return acceptList(
    value,
    "Die API hat keine gueltigen Chat-Dekoratoren geliefert.",
    chatDecorator,
    "Die API hat einen ungueltigen Chat-Dekorator geliefert.",
  );
}

export const CHAT_STARTER_LIMIT = 2000;

/** The message is held with the white space at both ends cut off. */
export interface ChatStarter {
  plugin: string;
  schema_version: 1;
  kind: "message";
  role: "assistant";
  message: string;
}

const chatStarter: Schema<ChatStarter> = recordOf({
  plugin: text,
  schema_version: literal(1),
  kind: literal("message"),
  role: literal("assistant"),
  message: mapped(
    where(nonBlankText, (message) => message.length <= CHAT_STARTER_LIMIT),
    (message) => message.trim(),
  ),
});

export function acceptChatStarters(value: unknown): ChatStarter[] {
  return acceptList(
    value,
    "Die API hat keine gueltigen Chat-Startnachrichten geliefert.",
    chatStarter,
    "Die API hat eine ungueltige Chat-Startnachricht geliefert.",
  );
}

export interface LinkPreviewInfo {
  url: string;
  final_url: string;
  title: string;
  description: string;
  site_name: string;
  image_data_url: string | null;
}

const linkPreviewInfo: Schema<LinkPreviewInfo> = recordOf({
  url: text,
  final_url: text,
  title: text,
  description: text,
  site_name: text,
  image_data_url: nullable(text),
});

export function acceptLinkPreviewInfo(value: unknown): LinkPreviewInfo {
  return accept(linkPreviewInfo, value, "Die API hat eine ungueltige Linkvorschau geliefert.");
}
