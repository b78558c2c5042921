/**
 * The page's one client of the local API, created when the page loads (which
 * is when the stored port is read), and everything the views need with it.
 */
import { invoke } from "../platform/bridge";
import { browserStorage } from "../platform/storage";
import { createApiClient, type ApiClient } from "./client";

export const api: ApiClient = createApiClient({ invoke, storage: browserStorage() });

export { API_PORT_KEY, DEFAULT_API_PORT } from "./address";
export type { AgentUpdate, ChatRequest, SelfDevelopmentStart, SelfReviewRequest } from "./bodies";
export { buildChatMessage, trimHistory, MESSAGE_LIMIT } from "./chat-message";
export { LINK_PREVIEW_PLUGIN, type ApiClient } from "./client";
export { MessageFailure, failureMessage, isMessageFailure, type TransportFailure } from "./failure";
export type * from "./records/status";
export type * from "./records/chats";
export type * from "./records/agents";
export type * from "./records/workflows";
export type * from "./records/workspace";
export type * from "./records/diagnosis";
export type * from "./records/settings";
export type * from "./records/models";
export type * from "./records/self-development";
export type * from "./records/release";
export type * from "./records/plugins";
export { diagnosticsSeverity } from "./records/diagnosis";
export { CHAT_STARTER_LIMIT } from "./records/plugins";
