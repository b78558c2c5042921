import { describe, expect, it } from "vitest";
import {
  acceptActionPlan,
  acceptActivityLog,
  acceptChatDecorators,
  acceptChatStarters,
  acceptDiagnosticsReport,
  acceptHardwareProfile,
  acceptLinkPreviewInfo,
  acceptLlmPlan,
  acceptModelInstallResult,
  acceptPlanValidation,
  acceptPluginPanels,
  acceptPluginReport,
  acceptPluginStatus,
  acceptReleaseUpdateResult,
  acceptSelfDevelopmentState,
  acceptSelfReviewResult,
  acceptSettingsCatalog,
  diagnosticsSeverity,
} from "../../src/api/records-service";
import { ACCEPTED, outcome, withMember, without } from "./helpers";

type Case = [name: string, run: () => unknown, expected: string];

const diagnosticAction = (overrides: Record<string, unknown> = {}) => ({
  action: "install",
  component: "llama",
  reason: "missing",
  issue_codes: ["E1"],
  automatic: true,
  requires_privileges: false,
  ...overrides,
});

describe("diagnosis and action plans", () => {
  const BAD_REPORT = "Die API hat ungültige Diagnosedaten geliefert.";
  const CONTRADICTORY = "Der gemeldete Diagnosezustand ist widersprüchlich.";
  const BAD_LLM = "Die API hat einen ungültigen LLM-Maßnahmenplan geliefert.";
  const BAD_PLAN = "Der Maßnahmenplan enthält ungültige Aktionen.";
  const LLM_CONTRADICTORY = "Die LLM-Planvalidierung ist widersprüchlich.";
  const BAD_VALIDATION = "Die API hat eine ungültige Planvalidierung geliefert.";
  const report = (ready: boolean, actions: unknown[]) => ({ ready, fully_automatic: true, actions });
  const llm = (overrides: Record<string, unknown> = {}) => ({
    model: "m",
    valid: true,
    errors: [],
    actions: [{ action: "a", component: "c" }],
    ...overrides,
  });
  const cases: Case[] = [
    ["a ready report", () => acceptDiagnosticsReport(report(true, [])), ACCEPTED],
    ["a report with actions", () => acceptDiagnosticsReport(report(false, [diagnosticAction()])), ACCEPTED],
    ["ready with one action", () => acceptDiagnosticsReport(report(true, [diagnosticAction()])), CONTRADICTORY],
    ["not ready without actions", () => acceptDiagnosticsReport(report(false, [])), CONTRADICTORY],
    [
      "ready with a bad action: the elements come first",
      () => acceptDiagnosticsReport(report(true, [without(diagnosticAction(), "reason")])),
      BAD_REPORT,
    ],
    ["a text ready flag", () => acceptDiagnosticsReport({ ...report(true, []), ready: "true" }), BAD_REPORT],
    ["a plan", () => acceptLlmPlan(llm()), ACCEPTED],
    [
      "a blank component while valid contradicts errors",
      () => acceptLlmPlan(llm({ valid: false, actions: [{ action: "a", component: " \t" }] })),
      BAD_PLAN,
    ],
    ["a plan without actions", () => acceptLlmPlan(without(llm(), "actions")), BAD_PLAN],
    ["valid false without errors", () => acceptLlmPlan(llm({ valid: false })), LLM_CONTRADICTORY],
    ["valid true with errors", () => acceptLlmPlan(llm({ errors: ["x"] })), LLM_CONTRADICTORY],
    [
      "a numeric model beside bad actions: the head comes first",
      () => acceptLlmPlan(llm({ model: 1, actions: {} })),
      BAD_LLM,
    ],
    ["an errors list holding a number", () => acceptLlmPlan(llm({ errors: [1] })), BAD_LLM],
    ["an action plan that is a record", () => acceptActionPlan({ action: "a", component: "c" }), BAD_PLAN],
    ["a validation", () => acceptPlanValidation({ valid: false, errors: ["x"] }), ACCEPTED],
    [
      "a validation that contradicts itself",
      () => acceptPlanValidation({ valid: true, errors: ["x"] }),
      BAD_VALIDATION,
    ],
    ["a validation with a numeric error", () => acceptPlanValidation({ valid: false, errors: [1] }), BAD_VALIDATION],
  ];
  it.each(cases)("%s", (_, run, expected) => expect(outcome(run)).toBe(expected));

  it("keeps plan entries whole and untrimmed", () => {
    const plan = acceptLlmPlan(llm({ actions: [{ action: " a ", component: "c", priority: 2 }] }));
    expect(plan.actions).toEqual([{ action: " a ", component: "c", priority: 2 }]);
  });

  it.each([
    ["ready", report(true, [])],
    ["warning", report(false, [diagnosticAction(), diagnosticAction()])],
    ["critical", report(false, [diagnosticAction(), diagnosticAction({ automatic: false })])],
  ])("severity %s", (severity, value) => {
    expect(diagnosticsSeverity(acceptDiagnosticsReport(value))).toBe(severity);
  });
});

const setting = (overrides: Record<string, unknown> = {}) => ({
  key: "server.api_port",
  group: "server",
  name: "API-Port",
  value_type: "integer",
  restart_scope: "api",
  options: [],
  value: 8090,
  ...overrides,
});
const hardware = (overrides: Record<string, unknown> = {}) => ({
  cpu_model: "x",
  logical_threads: 8,
  ram_total_bytes: 1e10,
  gpu_name: null,
  gpu_type: null,
  compute_backend: "vulkan",
  applied: false,
  recommendations: [{ key: "a.b", value: true, reason: "r" }],
  ...overrides,
});

describe("settings and hardware profile", () => {
  const NO_CATALOG = "Die API hat keinen gueltigen Einstellungskatalog geliefert.";
  const BAD_SETTING = "Die API hat einen ungueltigen Einstellungsparameter geliefert.";
  const NO_PROFILE = "Die API hat kein gueltiges Hardwareprofil geliefert.";
  const BAD_RECOMMENDATION = "Die API hat eine ungueltige Hardwareempfehlung geliefert.";
  const catalog = (settings: unknown, protectedGroups: unknown = ["paths"]) => ({
    settings,
    protected_groups: protectedGroups,
  });
  const cases: Case[] = [
    ["a catalogue", () => acceptSettingsCatalog(catalog([setting()])), ACCEPTED],
    ["settings not a list", () => acceptSettingsCatalog(catalog({})), NO_CATALOG],
    [
      "a protected group that is no text, beside a bad setting",
      () => acceptSettingsCatalog(catalog([setting({ value: null })], [1])),
      NO_CATALOG,
    ],
    ...(
      [
        ["a text list value", ["a", "b"], ACCEPTED],
        ["an integer list value", [1, 2], ACCEPTED],
        ["an empty list value", [], ACCEPTED],
        ["a boolean value", false, ACCEPTED],
        ["a null value", null, BAD_SETTING],
        ["a list mixing texts and numbers", ["a", 1], BAD_SETTING],
        ["a list of 1.5 and 2", [1.5, 2], BAD_SETTING],
        ["a record value", {}, BAD_SETTING],
      ] as const
    ).map(([name, value, expected]): Case => [
      name,
      () => acceptSettingsCatalog(catalog([setting({ value })])),
      expected,
    ]),
    [
      "a boolean setting holding a text",
      () => acceptSettingsCatalog(catalog([setting({ value_type: "boolean", value: "yes" })])),
      ACCEPTED,
    ],
    [
      'value_type "Boolean"',
      () => acceptSettingsCatalog(catalog([setting(), setting({ value_type: "Boolean" })])),
      BAD_SETTING,
    ],
    ['value_type "float"', () => acceptSettingsCatalog(catalog([setting({ value_type: "float" })])), BAD_SETTING],
    ['restart_scope "all"', () => acceptSettingsCatalog(catalog([setting({ restart_scope: "all" })])), BAD_SETTING],
    ["a setting without options", () => acceptSettingsCatalog(catalog([without(setting(), "options")])), BAD_SETTING],
    ["a profile", () => acceptHardwareProfile(hardware({ gpu_name: "RX" })), ACCEPTED],
    ["a profile without gpu_name", () => acceptHardwareProfile(without(hardware(), "gpu_name")), NO_PROFILE],
    ["recommendations not a list", () => acceptHardwareProfile(hardware({ recommendations: null })), NO_PROFILE],
    [
      "a text thread count beside a bad recommendation",
      () => acceptHardwareProfile(hardware({ logical_threads: "8", recommendations: [{}] })),
      NO_PROFILE,
    ],
    [
      "a recommendation holding a list",
      () => acceptHardwareProfile(hardware({ recommendations: [{ key: "k", value: [1], reason: "" }] })),
      BAD_RECOMMENDATION,
    ],
    [
      "a recommendation holding null",
      () => acceptHardwareProfile(hardware({ recommendations: [{ key: "k", value: null, reason: "" }] })),
      BAD_RECOMMENDATION,
    ],
    [
      "a recommendation holding a text",
      () => acceptHardwareProfile(hardware({ recommendations: [{ key: "k", value: "v", reason: "" }] })),
      ACCEPTED,
    ],
  ];
  it.each(cases)("%s", (_, run, expected) => expect(outcome(run)).toBe(expected));
});

describe("model installation", () => {
  const BAD = "Die API hat ungültige Modellinstallationsdaten geliefert.";
  const digest = "0123456789abcdef".repeat(4);
  const result = (overrides: Record<string, unknown> = {}) => ({
    name: "m",
    sha256: digest,
    size_bytes: 1,
    updated: false,
    restart_required: true,
    ...overrides,
  });
  const cases: Case[] = [
    ["a result", () => acceptModelInstallResult(result()), ACCEPTED],
    ["an upper-case digest", () => acceptModelInstallResult(result({ sha256: digest.toUpperCase() })), BAD],
    ["a digest of 63 characters", () => acceptModelInstallResult(result({ sha256: digest.slice(1) })), BAD],
    ["a digest of 65 characters", () => acceptModelInstallResult(result({ sha256: `${digest}0` })), BAD],
    ["a size of 0", () => acceptModelInstallResult(result({ size_bytes: 0 })), BAD],
    ["a size of 1.5", () => acceptModelInstallResult(result({ size_bytes: 1.5 })), BAD],
  ];
  it.each(cases)("%s", (_, run, expected) => expect(outcome(run)).toBe(expected));
});

const activity = (overrides: Record<string, unknown> = {}) => ({
  id: "e1",
  timestamp: "2026-01-01T10:00:00Z",
  agent: "a",
  role: "r",
  job_id: "j",
  plugin: null,
  status: "OK",
  action: "x",
  source: null,
  target: "t",
  result: null,
  duration_ms: 12,
  current_file: null,
  current_url: null,
  current_task: "",
  next_step: null,
  step: 1,
  total_steps: null,
  ...overrides,
});

describe("self-development, activity, review and release", () => {
  const BAD_STATE = "Die API hat einen ungueltigen Selbstentwicklungszustand geliefert.";
  const BAD_IDEAS = "Die API hat ungueltige Selbstentwicklungs-Ideen geliefert.";
  const BAD_LOG = "Die API hat ein ungueltiges Selbstentwicklungs-Log geliefert.";
  const NO_ACTIVITY = "Die API hat ein ungueltiges Activity-Log geliefert.";
  const BAD_EVENT = "Die API hat ein ungueltiges Activity-Ereignis geliefert.";
  const BAD_FIELD = "Ungueltiges Activity-Feld: ";
  const state = (overrides: Record<string, unknown> = {}) => ({
    active: false,
    stop_requested: false,
    checkpoint: "",
    ideas: [{ priority: 1, text: "i" }],
    log: [{ timestamp: "t", summary: "s" }],
    ...overrides,
  });
  const release = (overrides: Record<string, unknown> = {}) => ({
    repository: "r",
    branch: "main",
    commit: "abc",
    upstream: null,
    ahead: null,
    behind: 2,
    dirty: false,
    script: "s",
    build_log: "",
    rpm_path: null,
    installed: false,
    install_command: null,
    ...overrides,
  });
  const review = {
    objective: "o",
    source_name: "s",
    review_model: "r",
    coding_model: "c",
    review_notes: "n",
    revised_code: "x",
  };
  const cases: Case[] = [
    ["a state", () => acceptSelfDevelopmentState(state()), ACCEPTED],
    ["a numeric checkpoint", () => acceptSelfDevelopmentState(state({ checkpoint: 1 })), BAD_STATE],
    ["ideas not a list", () => acceptSelfDevelopmentState(state({ ideas: {} })), BAD_STATE],
    [
      "a bad idea and a bad log entry",
      () => acceptSelfDevelopmentState(state({ ideas: [{ priority: "1", text: "" }], log: [{}] })),
      BAD_IDEAS,
    ],
    ["a bad log entry", () => acceptSelfDevelopmentState(state({ log: [{ timestamp: "t" }] })), BAD_LOG],
    ["an activity log", () => acceptActivityLog([activity(), activity({ plugin: "p", duration_ms: null })]), ACCEPTED],
    ["an activity log that is a record", () => acceptActivityLog({}), NO_ACTIVITY],
    [
      "an event without duration_ms",
      () => acceptActivityLog([without(activity(), "duration_ms")]),
      `${BAD_FIELD}duration_ms`,
    ],
    [
      "wrong plugin and step: the earlier is named",
      () => acceptActivityLog([activity({ plugin: 1, step: "1" })]),
      `${BAD_FIELD}plugin`,
    ],
    ["a text total_steps", () => acceptActivityLog([activity({ total_steps: "3" })]), `${BAD_FIELD}total_steps`],
    ['status "ok"', () => acceptActivityLog([activity({ status: "ok" })]), BAD_EVENT],
    [
      'status "ok" and a bad plugin: the texts come first',
      () => acceptActivityLog([activity({ status: "ok", plugin: 1 })]),
      BAD_EVENT,
    ],
    ["a null current_task", () => acceptActivityLog([activity({ current_task: null })]), BAD_EVENT],
    ["an event that is an array", () => acceptActivityLog([[]]), BAD_EVENT],
    [
      "a bad field before a bad event: elements in order",
      () => acceptActivityLog([activity({ next_step: 2 }), activity({ id: 1 })]),
      `${BAD_FIELD}next_step`,
    ],
    ["a review", () => acceptSelfReviewResult(review), ACCEPTED],
    [
      "a review without revised_code",
      () => acceptSelfReviewResult(without(review, "revised_code")),
      "Die API hat ungueltige Selbstkontrolldaten geliefert.",
    ],
    ["a release result", () => acceptReleaseUpdateResult(release()), ACCEPTED],
    [
      "a release result without upstream",
      () => acceptReleaseUpdateResult(without(release(), "upstream")),
      "Ungültiges Release-Update-Ergebnis.",
    ],
    [
      "a release result with a text behind",
      () => acceptReleaseUpdateResult(release({ behind: "2" })),
      "Ungültiges Release-Update-Ergebnis.",
    ],
  ];
  it.each(cases)("%s", (_, run, expected) => expect(outcome(run)).toBe(expected));
});

const plugin = (overrides: Record<string, unknown> = {}) => ({
  name: "link-preview-plugin",
  version: "1",
  description: "",
  entrypoint: "e",
  allowed_interfaces: ["web.preview"],
  activation_requires_confirmation: true,
  active: false,
  state: "inactive",
  ...overrides,
});
const decorator = (overrides: Record<string, unknown> = {}) => ({
  plugin: "p",
  schema_version: 1,
  kind: "code-block",
  max_blocks: 5,
  show_language: true,
  copy_button: false,
  ...overrides,
});
const starter = (overrides: Record<string, unknown> = {}) => ({
  plugin: "p",
  schema_version: 1,
  kind: "message",
  role: "assistant",
  message: "Hallo",
  ...overrides,
});
const preview = (overrides: Record<string, unknown> = {}) => ({
  url: "u",
  final_url: "f",
  title: "t",
  description: "",
  site_name: "s",
  image_data_url: null,
  ...overrides,
});

describe("plugins", () => {
  const BAD_REPORT = "Die API hat einen ungueltigen Plugin-Bericht geliefert.";
  const BAD_STATUS = "Die API hat einen ungueltigen Plugin-Status geliefert.";
  const NO_PANELS = "Die API hat keine gültigen Plugin-Panels geliefert.";
  const BAD_PANEL = "Die API hat ein ungültiges Plugin-Panel geliefert.";
  const NO_DECORATORS = "Die API hat keine gueltigen Chat-Dekoratoren geliefert.";
  const BAD_DECORATOR = "Die API hat einen ungueltigen Chat-Dekorator geliefert.";
  const NO_STARTERS = "Die API hat keine gueltigen Chat-Startnachrichten geliefert.";
  const BAD_STARTER = "Die API hat eine ungueltige Chat-Startnachricht geliefert.";
  const BAD_PREVIEW = "Die API hat eine ungueltige Linkvorschau geliefert.";
  const cases: Case[] = [
    [
      "a report whose active list names no listed plugin",
      () => acceptPluginReport({ active_plugins: ["other"], plugins: [plugin()] }),
      ACCEPTED,
    ],
    [
      "a report with a bad plugin",
      () => acceptPluginReport({ active_plugins: [], plugins: [plugin({ active: "no" })] }),
      BAD_REPORT,
    ],
    [
      "a report with a numeric active plugin",
      () => acceptPluginReport({ active_plugins: [1], plugins: [] }),
      BAD_REPORT,
    ],
    [
      "a status with interfaces as a text",
      () => acceptPluginStatus(plugin({ allowed_interfaces: "web.preview" })),
      BAD_STATUS,
    ],
    ["panels", () => acceptPluginPanels([{ plugin: "p", title: "t", description: "", items: ["a"] }]), ACCEPTED],
    ["panels given as a record", () => acceptPluginPanels({}), NO_PANELS],
    ["a panel without items", () => acceptPluginPanels([{ plugin: "p", title: "t", description: "" }]), BAD_PANEL],
    ...(
      [
        [1, ACCEPTED],
        [50, ACCEPTED],
        [0, BAD_DECORATOR],
        [51, BAD_DECORATOR],
        [2.5, BAD_DECORATOR],
      ] as const
    ).map(([maxBlocks, expected]): Case => [
      `max_blocks ${maxBlocks}`,
      () => acceptChatDecorators([decorator({ max_blocks: maxBlocks })]),
      expected,
    ]),
    ["decorator schema_version 2", () => acceptChatDecorators([decorator({ schema_version: 2 })]), BAD_DECORATOR],
    ['decorator kind "Code-Block"', () => acceptChatDecorators([decorator({ kind: "Code-Block" })]), BAD_DECORATOR],
    ["decorators given as null", () => acceptChatDecorators(null), NO_DECORATORS],
    ["a starter of 2000 characters", () => acceptChatStarters([starter({ message: "x".repeat(2000) })]), ACCEPTED],
    [
      "a starter of 2000 characters and two blanks",
      () => acceptChatStarters([starter({ message: `${"x".repeat(2000)}  ` })]),
      BAD_STARTER,
    ],
    ["a starter of blanks only", () => acceptChatStarters([starter({ message: " \n\t " })]), BAD_STARTER],
    ['a starter with role "user"', () => acceptChatStarters([starter({ role: "user" })]), BAD_STARTER],
    ["a starter with schema_version 2", () => acceptChatStarters([starter({ schema_version: 2 })]), BAD_STARTER],
    ["starters given as a record", () => acceptChatStarters(starter()), NO_STARTERS],
    [
      "a preview with an image",
      () => acceptLinkPreviewInfo(preview({ image_data_url: "data:image/png;base64,AA" })),
      ACCEPTED,
    ],
    [
      "a preview without image_data_url",
      () => acceptLinkPreviewInfo(without(preview(), "image_data_url")),
      BAD_PREVIEW,
    ],
    ["a preview with a numeric title", () => acceptLinkPreviewInfo(withMember(preview(), "title", 1)), BAD_PREVIEW],
  ];
  it.each(cases)("%s", (_, run, expected) => expect(outcome(run)).toBe(expected));

  it("holds a starter's message trimmed", () => {
    const [accepted] = acceptChatStarters([starter({ message: "  Hallo Welt \n" })]);
    expect(accepted?.message).toBe("Hallo Welt");
  });
});
