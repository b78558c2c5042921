/**
 * Request bodies sent to the local API. Each is one record whose members stand
 * in the order the service expects; no member is ever left out (a null stays
 * in). The client sends them as compact JSON.
 */
import type { ChatMessage } from "./records/chats";
import type { PlanAction } from "./records/diagnosis";
import type { SettingValue } from "./records/settings";

export interface ChatRequest {
  message: string;
  model: string | null;
  history: ChatMessage[];
  project_root: string | null;
  include_self_workspace: boolean;
  web_queries: string[];
  web_urls: string[];
  agent: string;
}

/** Puts the members of a chat request into their order. */
export function chatRequestBody(request: ChatRequest): ChatRequest {
  return {
    message: request.message,
    model: request.model,
    history: request.history,
    project_root: request.project_root,
    include_self_workspace: request.include_self_workspace,
    web_queries: request.web_queries,
    web_urls: request.web_urls,
    agent: request.agent,
  };
}

export function saveChatBody(title: string, messages: readonly ChatMessage[]) {
  return { title, messages };
}

export interface AgentUpdate {
  role: string;
  description: string;
  allowed_tools: string[];
  approval_required: boolean;
}

export function agentUpdateBody(update: AgentUpdate): AgentUpdate {
  return {
    role: update.role,
    description: update.description,
    allowed_tools: update.allowed_tools,
    approval_required: update.approval_required,
  };
}

export function confirmedBody(confirmed: boolean) {
  return { confirmed };
}

export function workspaceRootBody(root: string) {
  return { root };
}

export function workspaceReadBody(root: string, relativePath: string) {
  return { root, relative_path: relativePath };
}

/** The command goes out as typed, with the white space at both ends cut. */
export function terminalBody(command: string, workingDirectory: string) {
  return { command: command.trim(), working_directory: workingDirectory };
}

export function modelSourceBody(source: string) {
  return { source };
}

export function linkPreviewBody(url: string) {
  return { url, confirmed: false };
}

export function planValidationBody(actions: readonly PlanAction[]) {
  return { actions };
}

/** One member per changed setting, named by its key, in the order given. */
export function settingsChangesBody(changes: Readonly<Record<string, SettingValue>>) {
  return { changes: { ...changes } };
}

export function selfDevelopmentIdeasBody(ideas: readonly string[]) {
  return { ideas };
}

export interface SelfDevelopmentStart {
  ideas: string[];
  review_model: string | null;
  coding_model: string | null;
  project_root: string | null;
}

export function selfDevelopmentStartBody(start: SelfDevelopmentStart): SelfDevelopmentStart {
  return {
    ideas: start.ideas,
    review_model: start.review_model,
    coding_model: start.coding_model,
    project_root: start.project_root,
  };
}

export interface SelfReviewRequest {
  objective: string;
  source_code: string;
  source_name: string;
  review_model: string | null;
  coding_model: string | null;
}

export function selfReviewBody(request: SelfReviewRequest): SelfReviewRequest {
  return {
    objective: request.objective,
    source_code: request.source_code,
    source_name: request.source_name,
    review_model: request.review_model,
    coding_model: request.coding_model,
  };
}

export function releaseUpdateBody() {
  return { confirmed: true };
}
