/**
 * Records of the local API with their acceptance rules. Self-development: its
 * state, the activity log and the self-review's result.
 */
import { MessageFailure } from "../failure";
import {
  accept,
  boolean,
  literal,
  nullable,
  number,
  recordOf,
  refused,
  text,
  type JsonRecord,
  type Schema,
} from "../schema";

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
