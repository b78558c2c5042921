/**
 * Records of the local API for status, chats, agents, workflows and the
 * project workspace, with their acceptance rules. A record that breaks one
 * rule is refused whole with its fixed message; nothing of it is used.
 */
import { MessageFailure } from "./failure";
import {
  accept,
  boolean,
  isRecord,
  listOf,
  literal,
  nonEmptyText,
  nullable,
  number,
  recordOf,
  refused,
  safeInteger,
  text,
  where,
  wholeRecordOf,
  type Schema,
} from "./schema";

// ---------------------------------------------------------------- status

export interface RuntimeStatus {
  installed: boolean;
  active_model: string;
  llama_running: boolean;
  api_running: boolean;
  total_tokens: number;
}

export interface SystemMetrics {
  cpu_usage_percent: number | null;
  gpu_usage_percent: number | null;
  ram_used_bytes: number;
  ram_total_bytes: number;
  ram_usage_percent: number;
}

export interface ModelEntry {
  name: string;
  role: string;
  file: string;
  server_id: string;
  found: boolean;
  size_bytes: number | null;
  default: boolean;
  configured: boolean;
}

export interface StatusReport {
  project: string;
  version: string;
  runtime: RuntimeStatus;
  system_metrics: SystemMetrics;
  models: ModelEntry[];
}

const runtimeStatus: Schema<RuntimeStatus> = recordOf({
  installed: boolean,
  active_model: text,
  llama_running: boolean,
  api_running: boolean,
  total_tokens: number,
});

const systemMetrics: Schema<SystemMetrics> = recordOf({
  cpu_usage_percent: nullable(number),
  gpu_usage_percent: nullable(number),
  ram_used_bytes: number,
  ram_total_bytes: number,
  ram_usage_percent: number,
});

const modelEntry: Schema<ModelEntry> = recordOf({
  name: text,
  role: text,
  file: text,
  server_id: text,
  found: boolean,
  size_bytes: nullable(number),
  default: boolean,
  configured: boolean,
});

const statusReport: Schema<StatusReport> = recordOf({
  project: text,
  version: text,
  runtime: runtimeStatus,
  system_metrics: systemMetrics,
  models: listOf(modelEntry),
});

export function acceptStatusReport(value: unknown): StatusReport {
  return accept(statusReport, value, "Die API hat ungültige Statusdaten geliefert.");
}

// ---------------------------------------------------------------- saved chats

export type ChatRole = "user" | "assistant";

/** Kept whole: further members go back to the service with the transcript. */
export interface ChatMessage {
  role: ChatRole;
  content: string;
  [extra: string]: unknown;
}

/** Kept whole, like its messages. */
export interface SavedChat {
  id: string;
  title: string;
  created_at: string;
  updated_at: string;
  messages: ChatMessage[];
  [extra: string]: unknown;
}

const chatMessage: Schema<ChatMessage> = wholeRecordOf({
  role: literal("user", "assistant"),
  content: text,
});

const savedChat: Schema<SavedChat> = wholeRecordOf({
  id: text,
  title: text,
  created_at: text,
  updated_at: text,
  messages: listOf(chatMessage),
});

const SAVED_CHAT_REFUSED = "Die API hat einen ungueltigen gespeicherten Chat geliefert.";

export function acceptSavedChat(value: unknown): SavedChat {
  return accept(savedChat, value, SAVED_CHAT_REFUSED);
}

export function acceptChatHistory(value: unknown): SavedChat[] {
  if (!Array.isArray(value)) {
    throw new MessageFailure("Die API hat keine gueltige Chat-Historie geliefert.");
  }
  return value.map(acceptSavedChat);
}

// ---------------------------------------------------------------- chat stream

export type ChatStreamEventType = "token" | "done" | "error";

export interface ChatStreamEvent {
  type: ChatStreamEventType;
  model: string;
  content: string;
  prompt_tokens: number | null;
  completion_tokens: number | null;
}

const chatStreamEvent: Schema<ChatStreamEvent> = recordOf({
  type: literal("token", "done", "error"),
  model: text,
  content: text,
  prompt_tokens: nullable(number),
  completion_tokens: nullable(number),
});

export function acceptChatStreamEvent(value: unknown): ChatStreamEvent {
  return accept(chatStreamEvent, value, "Der Chat-Stream enthält ungültige Daten.");
}

// ---------------------------------------------------------------- agents

export interface Agent {
  name: string;
  role: string;
  description: string;
  allowed_tools: string[];
  approval_required: boolean;
  approved: boolean;
  state: string;
}

export interface AgentReport {
  default_agent: string;
  agents: Agent[];
}

const agent: Schema<Agent> = recordOf({
  name: text,
  role: text,
  description: text,
  allowed_tools: listOf(text),
  approval_required: boolean,
  approved: boolean,
  state: text,
});

const AGENT_REFUSED = "Die API hat ungültige Agentendaten geliefert.";

export function acceptAgent(value: unknown): Agent {
  return accept(agent, value, AGENT_REFUSED);
}

export function acceptAgentReport(value: unknown): AgentReport {
  if (!isRecord(value) || typeof value.default_agent !== "string" || !Array.isArray(value.agents)) {
    throw new MessageFailure("Die API hat keinen gültigen Agentenbericht geliefert.");
  }
  const defaultAgent = value.default_agent;
  const agents = value.agents.map(acceptAgent);
  if (!agents.some((entry) => entry.name === defaultAgent)) {
    throw new MessageFailure("Der Backend-Standardagent ist nicht in der Agentenliste enthalten.");
  }
  return { default_agent: defaultAgent, agents };
}

// ---------------------------------------------------------------- workflows

export interface WorkflowEntry {
  name: string;
  description: string;
  steps: string[];
  requires_confirmation: boolean;
  step_count: number;
}

export interface WorkflowCatalog {
  default_workflow: string;
  workflows: WorkflowEntry[];
}

export interface WorkflowStepResult {
  step: string;
  return_code: number;
}

export interface WorkflowRunResult {
  workflow: string;
  description: string;
  confirmed: boolean;
  requires_confirmation: boolean;
  completed: boolean;
  steps: WorkflowStepResult[];
  failed_step: string | null;
}

const workflowEntry: Schema<WorkflowEntry> = where(
  recordOf({
    name: nonEmptyText,
    description: text,
    steps: listOf(nonEmptyText),
    requires_confirmation: boolean,
    step_count: safeInteger,
  }),
  (entry) => entry.step_count === entry.steps.length,
);

const workflowCatalog: Schema<WorkflowCatalog> = where(
  recordOf({ default_workflow: text, workflows: listOf(workflowEntry) }),
  (catalog) => catalog.workflows.some((entry) => entry.name === catalog.default_workflow),
);

export function acceptWorkflowCatalog(value: unknown): WorkflowCatalog {
  return accept(workflowCatalog, value, "Die API hat einen ungültigen Automationskatalog geliefert.");
}

const workflowRunResult: Schema<WorkflowRunResult> = recordOf({
  workflow: text,
  description: text,
  confirmed: boolean,
  requires_confirmation: boolean,
  completed: boolean,
  steps: listOf(recordOf({ step: text, return_code: safeInteger })),
  failed_step: nullable(text),
});

export function acceptWorkflowRunResult(value: unknown): WorkflowRunResult {
  return accept(workflowRunResult, value, "Die API hat ein ungültiges Automationsergebnis geliefert.");
}

// ---------------------------------------------------------------- workspace and terminal

export interface WorkspaceFileEntry {
  path: string;
  size_bytes: number;
}

export interface WorkspaceListing {
  root: string;
  files: WorkspaceFileEntry[];
}

export interface WorkspaceFile {
  path: string;
  content: string;
  truncated: boolean;
}

export interface WorkspaceIndex {
  root: string;
  document_count: number;
}

export interface TerminalResult {
  command: string[];
  working_directory: string;
  return_code: number;
  output: string;
  truncated: boolean;
}

const workspaceListing: Schema<WorkspaceListing> = recordOf({
  root: text,
  files: listOf(recordOf({ path: text, size_bytes: number })),
});

export function acceptWorkspaceListing(value: unknown): WorkspaceListing {
  return accept(workspaceListing, value, "Die API hat ungültige Projektdaten geliefert.");
}

const workspaceFile: Schema<WorkspaceFile> = recordOf({ path: text, content: text, truncated: boolean });

export function acceptWorkspaceFile(value: unknown): WorkspaceFile {
  return accept(workspaceFile, value, "Die API hat ungültige Dateidaten geliefert.");
}

const workspaceIndex: Schema<WorkspaceIndex> = recordOf({
  root: text,
  document_count: where(safeInteger, (count) => count >= 0),
});

export function acceptWorkspaceIndex(value: unknown): WorkspaceIndex {
  return accept(workspaceIndex, value, "Die API hat ungültige Projektindexdaten geliefert.");
}

const terminalMembers = recordOf({
  command: listOf(text),
  working_directory: text,
  return_code: number,
  output: text,
  truncated: boolean,
});

export function acceptTerminalResult(value: unknown): TerminalResult {
  if (typeof value !== "object" || value === null) {
    throw new MessageFailure("Ungültige Terminalantwort.");
  }
  // An array reaches the member check and always lacks the members.
  const read = Array.isArray(value) ? refused : terminalMembers.read(value);
  if (read === refused) throw new MessageFailure("Unvollständige Terminalantwort.");
  return read;
}
