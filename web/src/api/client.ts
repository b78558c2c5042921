/**
 * The page's client of the local API. Every view reaches the service only
 * through it: it builds the address from the stored port, sends each request
 * through the HTTP bridge, turns an error answer into a German message and
 * hands a successful answer to its record's acceptance.
 */
import { baseAddress, fillPath, readApiPort, storeApiPort, type PortStorage } from "./address";
import {
  agentUpdateBody,
  chatRequestBody,
  confirmedBody,
  linkPreviewBody,
  modelSourceBody,
  planValidationBody,
  releaseUpdateBody,
  saveChatBody,
  selfDevelopmentIdeasBody,
  selfDevelopmentStartBody,
  selfReviewBody,
  settingsChangesBody,
  terminalBody,
  workspaceReadBody,
  workspaceRootBody,
  type AgentUpdate,
  type ChatRequest,
  type SelfDevelopmentStart,
  type SelfReviewRequest,
} from "./bodies";
import { MessageFailure } from "./failure";
import {
  GROWING_ANSWER_LIMIT_BYTES,
  REQUEST_CANCELLED,
  cancelBody,
  cancelRequest,
  createRequest,
  exchange,
  hasBody,
  readBodyPiece,
  readToEnd,
  type BodyPiece,
  type HttpRequest,
  type HttpResponse,
  type Invoke,
} from "./http";
import { decodeUtf8, parseJson } from "./json";
import { acceptAgent, acceptAgentReport, type Agent, type AgentReport } from "./records/agents";
import {
  acceptChatHistory,
  acceptSavedChat,
  type ChatMessage,
  type ChatStreamEvent,
  type SavedChat,
} from "./records/chats";
import { acceptStatusReport, type StatusReport } from "./records/status";
import {
  acceptTerminalResult,
  acceptWorkspaceFile,
  acceptWorkspaceIndex,
  acceptWorkspaceListing,
  type TerminalResult,
  type WorkspaceFile,
  type WorkspaceIndex,
  type WorkspaceListing,
} from "./records/workspace";
import {
  acceptWorkflowCatalog,
  acceptWorkflowRunResult,
  type WorkflowCatalog,
  type WorkflowRunResult,
} from "./records/workflows";
import {
  acceptActivityLog,
  acceptSelfDevelopmentState,
  acceptSelfReviewResult,
  type ActivityEvent,
  type SelfDevelopmentState,
  type SelfReviewResult,
} from "./records/self-development";
import {
  acceptChatDecorators,
  acceptChatStarters,
  acceptLinkPreviewInfo,
  acceptPluginPanels,
  acceptPluginReport,
  acceptPluginStatus,
  type ChatDecorator,
  type ChatStarter,
  type LinkPreviewInfo,
  type PluginPanel,
  type PluginReport,
  type PluginStatus,
} from "./records/plugins";
import {
  acceptDiagnosticsReport,
  acceptLlmPlan,
  acceptPlanValidation,
  type DiagnosticsReport,
  type LlmPlan,
  type PlanAction,
  type PlanValidation,
} from "./records/diagnosis";
import {
  acceptHardwareProfile,
  acceptSettingsCatalog,
  type HardwareProfile,
  type SettingValue,
  type SettingsCatalog,
} from "./records/settings";
import { acceptModelInstallResult, type ModelInstallResult } from "./records/models";
import { acceptReleaseUpdateResult, type ReleaseUpdateResult } from "./records/release";
import { ChatStreamReader, STREAM_MISSING } from "./stream";

/** The plugin that makes link previews. */
export const LINK_PREVIEW_PLUGIN = "link-preview-plugin";

/** Connect time-outs handed to the HTTP bridge, in milliseconds. */
const READ_TIMEOUT = 3000;
const PLAN_TIMEOUT = 5000;
const SLOW_TIMEOUT = 15000;

export interface ApiClient {
  /** The port read from browser storage when the page loaded. */
  readonly port: number;
  /** Writes the port for the next page load; the running page keeps its address. */
  storeApiPort(port: number): void;

  /** When `signal` fires before the answer is read, the request or its body is dropped and the call fails. */
  getStatus(signal?: AbortSignal): Promise<StatusReport>;
  getChatHistory(): Promise<SavedChat[]>;
  saveChat(id: string, title: string, messages: readonly ChatMessage[]): Promise<SavedChat>;
  deleteChat(id: string): Promise<void>;
  getInstallationPlan(): Promise<DiagnosticsReport>;
  getEditableSettings(): Promise<SettingsCatalog>;
  saveEditableSettings(changes: Readonly<Record<string, SettingValue>>): Promise<SettingsCatalog>;
  getHardwareProfile(): Promise<HardwareProfile>;
  applyHardwareProfile(): Promise<HardwareProfile>;
  getAgents(): Promise<AgentReport>;
  /** Sends `confirmed` true, as the page always does. */
  authorizeAgent(name: string): Promise<Agent>;
  revokeAgent(name: string): Promise<Agent>;
  updateAgent(name: string, update: AgentUpdate): Promise<Agent>;
  inspectWorkspace(root: string): Promise<WorkspaceListing>;
  readWorkspaceFile(root: string, relativePath: string): Promise<WorkspaceFile>;
  indexWorkspace(root: string): Promise<WorkspaceIndex>;
  executeTerminal(command: string, workingDirectory: string): Promise<TerminalResult>;
  getSelfDevelopmentActivity(): Promise<ActivityEvent[]>;
  getWorkflows(): Promise<WorkflowCatalog>;
  /** Sends `confirmed` false: a workflow that needs confirmation goes to the privileged run instead. */
  runWorkflow(name: string): Promise<WorkflowRunResult>;
  installModel(name: string, source: string): Promise<ModelInstallResult>;
  updateModel(name: string, source: string): Promise<ModelInstallResult>;
  unloadModel(name: string): Promise<void>;
  getPluginReport(): Promise<PluginReport>;
  getPluginPanels(): Promise<PluginPanel[]>;
  getChatDecorators(): Promise<ChatDecorator[]>;
  getChatStarters(): Promise<ChatStarter[]>;
  /** Asks the link-preview plugin, with `confirmed` false. */
  getLinkPreview(url: string): Promise<LinkPreviewInfo>;
  activatePlugin(name: string, confirmed: boolean): Promise<PluginStatus>;
  deactivatePlugin(name: string): Promise<PluginStatus>;
  getSelfDevelopment(): Promise<SelfDevelopmentState>;
  saveSelfDevelopmentIdeas(ideas: readonly string[]): Promise<SelfDevelopmentState>;
  startSelfDevelopment(start: SelfDevelopmentStart): Promise<SelfDevelopmentState>;
  stopSelfDevelopment(): Promise<SelfDevelopmentState>;
  runSelfReview(request: SelfReviewRequest): Promise<SelfReviewResult>;
  /** Sends `confirmed` true. */
  runReleaseUpdate(): Promise<ReleaseUpdateResult>;
  generateLlmPlan(): Promise<LlmPlan>;
  validatePlan(actions: readonly PlanAction[]): Promise<PlanValidation>;
  /**
   * Sends the chat request and hands each event on as soon as its block is
   * complete. Resolves once the stream has ended cleanly after a "done"
   * event; fails with a message failure for a refused request or a broken
   * stream, or with the bridge's text. When `signal` fires the request or
   * body is dropped and the call fails; recognise that by the signal.
   */
  streamChat(request: ChatRequest, signal: AbortSignal, onEvent: (event: ChatStreamEvent) => void): Promise<void>;
}

export interface ClientDeps {
  invoke: Invoke;
  /** Browser storage, or null when it is not available. */
  storage: PortStorage | null;
}

/** How an error status is told: the prefix and the server's detail, or one whole message. */
type ErrorForm = { prefix: string } | { whole: (status: number) => string };

interface Call<T> {
  method: HttpRequest["method"];
  path: string;
  values?: Readonly<Record<string, string>>;
  query?: string;
  body?: unknown;
  timeout?: number;
  error: ErrorForm;
  /** The record's acceptance; null for the operations that read no answer body. */
  accept: ((value: unknown) => T | Promise<T>) | null;
  /** Cancels the request while it waits; absent for a request that is never cancelled. */
  signal?: AbortSignal;
  /** The most of a successful answer's body the page holds; absent: the answer limit. */
  limit?: number;
}

const NEVER_CANCELLED = new AbortController().signal;

function isSuccess(status: number): boolean {
  return status >= 200 && status <= 299;
}

/**
 * The detail of an error answer: the body's `detail` text, the entries of a
 * `detail` list joined by "; ", else "HTTP " and the status.
 */
export function errorDetail(status: number, body: string | null): string {
  const fallback = `HTTP ${status}`;
  if (body === null) return fallback;
  let parsed: unknown;
  try {
    parsed = JSON.parse(body) as unknown;
  } catch {
    return fallback;
  }
  if (typeof parsed !== "object" || parsed === null || Array.isArray(parsed) || !Object.hasOwn(parsed, "detail")) {
    return fallback;
  }
  const detail = (parsed as { detail: unknown }).detail;
  if (typeof detail === "string") return detail;
  if (!Array.isArray(detail)) return fallback;
  return detail.map(detailEntry).join("; ");
}

function detailEntry(entry: unknown): string {
  if (typeof entry === "object" && entry !== null && !Array.isArray(entry) && Object.hasOwn(entry, "msg")) {
    const msg = (entry as { msg: unknown }).msg;
    return typeof msg === "string" ? msg : JSON.stringify(msg);
  }
  return JSON.stringify(entry);
}

/**
 * Runs one bridge step unless `signal` has fired. When it fires while the
 * step waits, `onAbort` tells the bridge and the step fails with the cancel
 * text at once; whatever the bridge still hands over goes to `onLate`.
 */
function untilAborted<T>(
  start: () => Promise<T>,
  signal: AbortSignal,
  onAbort: () => void,
  onLate: (value: T) => void = () => undefined,
): Promise<T> {
  if (signal.aborted) {
    onAbort();
    return Promise.reject(REQUEST_CANCELLED);
  }
  const promise = start();
  return new Promise<T>((resolve, reject) => {
    const abort = () => {
      onAbort();
      reject(REQUEST_CANCELLED);
      promise.then(onLate, () => undefined);
    };
    signal.addEventListener("abort", abort, { once: true });
    promise.then(
      (value) => {
        signal.removeEventListener("abort", abort);
        resolve(value);
      },
      (error: unknown) => {
        signal.removeEventListener("abort", abort);
        reject(error);
      },
    );
  });
}

export function createApiClient(deps: ClientDeps): ApiClient {
  const { invoke, storage } = deps;
  const port = readApiPort(storage);

  function address(path: string, values?: Readonly<Record<string, string>>, query?: string): string {
    const url = baseAddress(port) + fillPath(path, values);
    return query === undefined ? url : `${url}?${query}`;
  }

  /** Reads the body piece by piece, starting with the read asked together with the send. */
  function bodyReader(rid: number, first: Promise<BodyPiece> | null): () => Promise<BodyPiece> {
    let early = first;
    return () => {
      const next = early ?? readBodyPiece(invoke, rid);
      early = null;
      return next;
    };
  }

  async function errorMessage(
    prefix: string,
    response: HttpResponse,
    read: () => Promise<BodyPiece>,
    dropBody: () => void,
  ) {
    let body: string | null = null;
    if (!hasBody(response.status)) {
      dropBody();
    } else {
      try {
        body = decodeUtf8(await readToEnd(read));
      } catch {
        // A body that cannot be read, or is too large to hold, counts as no body.
        dropBody();
      }
    }
    return new MessageFailure(prefix + errorDetail(response.status, body));
  }

  /**
   * Opens a request: creates it, sends it and waits for its head, each step
   * given up when `signal` fires (a request or body the bridge hands over
   * after that is dropped). A caller that uses the body asks for its first
   * piece together with the send.
   */
  async function open(
    request: HttpRequest,
    signal: AbortSignal,
    withBody: boolean,
  ): Promise<{ response: HttpResponse; first: Promise<BodyPiece> | null }> {
    const rid = await untilAborted(
      () => createRequest(invoke, request),
      signal,
      () => undefined,
      (late) => cancelRequest(invoke, late),
    );
    const { head, first } = exchange(invoke, rid, withBody);
    const response = await untilAborted(
      () => head,
      signal,
      () => cancelRequest(invoke, rid),
      (late) => cancelBody(invoke, late.rid),
    );
    return { response, first };
  }

  async function call<T>(op: Call<T>): Promise<T> {
    const url = address(op.path, op.values, op.query);
    const request: HttpRequest = { method: op.method, url };
    if (op.body !== undefined) request.json = JSON.stringify(op.body);
    if (op.timeout !== undefined) request.connectTimeout = op.timeout;
    const signal = op.signal ?? NEVER_CANCELLED;
    const { response, first } = await open(request, signal, op.accept !== null);
    const nextPiece = bodyReader(response.rid, first);
    const read = () => untilAborted(nextPiece, signal, () => cancelBody(invoke, response.rid));
    // The body is not used: its early read is left unused, and the rest is dropped.
    const dropBody = () => {
      if (first === null) return cancelBody(invoke, response.rid);
      first.then(
        (piece) => piece.end || cancelBody(invoke, response.rid),
        () => undefined,
      );
    };
    if (!isSuccess(response.status)) {
      if ("whole" in op.error) {
        dropBody();
        throw new MessageFailure(op.error.whole(response.status));
      }
      throw await errorMessage(op.error.prefix, response, read, dropBody);
    }
    if (op.accept === null) {
      dropBody();
      return undefined as T;
    }
    let text = "";
    if (!hasBody(response.status)) {
      dropBody();
    } else {
      try {
        text = decodeUtf8(await readToEnd(read, op.limit));
      } catch (error) {
        // Too large or broken: the page reads no more of it. (A cancel has dropped it already.)
        if (!signal.aborted) cancelBody(invoke, response.rid);
        throw error;
      }
    }
    return op.accept(parseJson(text));
  }

  async function streamChat(
    chat: ChatRequest,
    signal: AbortSignal,
    onEvent: (event: ChatStreamEvent) => void,
  ): Promise<void> {
    const url = address("/chat/stream");
    const json = JSON.stringify(chatRequestBody(chat));
    const { response, first } = await open({ method: "POST", url, json }, signal, true);
    const bodyId = response.rid;
    let bodyDone = false;
    const dropBody = () => {
      if (bodyDone) return;
      bodyDone = true;
      cancelBody(invoke, bodyId);
    };
    const nextPiece = bodyReader(bodyId, first);
    const read = () => untilAborted(nextPiece, signal, dropBody);
    if (!isSuccess(response.status)) {
      throw await errorMessage("Chatanfrage fehlgeschlagen: ", response, read, dropBody);
    }
    if (!hasBody(response.status)) {
      dropBody();
      throw new MessageFailure(STREAM_MISSING);
    }
    const reader = new ChatStreamReader();
    let next = read();
    try {
      for (;;) {
        const piece = await next;
        if (piece.end) bodyDone = true;
        // The next piece is asked for before this one is parsed: its way
        // through the bridge overlaps the parsing. A read left over by a
        // failure below ends with the dropped body.
        if (!piece.end) {
          next = read();
          next.catch(() => undefined);
        }
        for (const step of piece.end ? [reader.push(piece.data), reader.end()] : [reader.push(piece.data)]) {
          for (const event of step.events) onEvent(event);
          if (step.failure !== null) throw step.failure;
        }
        if (piece.end) return;
      }
    } catch (error) {
      // After any failure the page reads no more of the body.
      dropBody();
      throw error;
    }
  }

  const prefix = (text: string): ErrorForm => ({ prefix: text });

  return {
    port,
    storeApiPort: (value) => storeApiPort(storage, value),

    getStatus: (signal) =>
      call({
        method: "GET",
        path: "/status",
        timeout: READ_TIMEOUT,
        signal,
        error: { whole: (status) => `Statusabfrage fehlgeschlagen (HTTP ${status}).` },
        accept: acceptStatusReport,
      }),
    getChatHistory: () =>
      call({
        method: "GET",
        path: "/chat/history",
        timeout: READ_TIMEOUT,
        limit: GROWING_ANSWER_LIMIT_BYTES,
        error: prefix("Chat-Historie konnte nicht geladen werden: "),
        accept: acceptChatHistory,
      }),
    saveChat: (id, title, messages) =>
      call({
        method: "PUT",
        path: "/chat/history/{id}",
        values: { id },
        body: saveChatBody(title, messages),
        // The stored chat comes back whole, as long as the history holds it.
        limit: GROWING_ANSWER_LIMIT_BYTES,
        error: prefix("Chat konnte nicht gespeichert werden: "),
        accept: acceptSavedChat,
      }),
    deleteChat: (id) =>
      call<void>({
        method: "DELETE",
        path: "/chat/history/{id}",
        values: { id },
        error: prefix("Chat konnte nicht geloescht werden: "),
        accept: null,
      }),
    getInstallationPlan: () =>
      call({
        method: "GET",
        path: "/installation/plan",
        timeout: PLAN_TIMEOUT,
        error: { whole: (status) => `Diagnose fehlgeschlagen (HTTP ${status}).` },
        accept: acceptDiagnosticsReport,
      }),
    getEditableSettings: () =>
      call({
        method: "GET",
        path: "/settings/editable",
        timeout: READ_TIMEOUT,
        error: prefix("Einstellungen konnten nicht geladen werden: "),
        accept: acceptSettingsCatalog,
      }),
    saveEditableSettings: (changes) =>
      call({
        method: "PUT",
        path: "/settings/editable",
        body: settingsChangesBody(changes),
        error: prefix("Einstellungen konnten nicht gespeichert werden: "),
        accept: acceptSettingsCatalog,
      }),
    getHardwareProfile: () =>
      call({
        method: "GET",
        path: "/settings/hardware-profile",
        timeout: SLOW_TIMEOUT,
        error: prefix("Hardwareanalyse fehlgeschlagen: "),
        accept: acceptHardwareProfile,
      }),
    applyHardwareProfile: () =>
      call({
        method: "POST",
        path: "/settings/hardware-profile/apply",
        error: prefix("Hardwareprofil konnte nicht gespeichert werden: "),
        accept: acceptHardwareProfile,
      }),
    getAgents: () =>
      call({
        method: "GET",
        path: "/agents",
        timeout: READ_TIMEOUT,
        error: prefix("Agenten konnten nicht geladen werden: "),
        accept: acceptAgentReport,
      }),
    authorizeAgent: (name) =>
      call({
        method: "POST",
        path: "/agents/{name}/authorize",
        values: { name },
        body: confirmedBody(true),
        error: prefix("Agent konnte nicht freigegeben werden: "),
        accept: acceptAgent,
      }),
    revokeAgent: (name) =>
      call({
        method: "POST",
        path: "/agents/{name}/revoke",
        values: { name },
        error: prefix("Agentenfreigabe konnte nicht entzogen werden: "),
        accept: acceptAgent,
      }),
    updateAgent: (name, update) =>
      call({
        method: "PUT",
        path: "/agents/{name}",
        values: { name },
        body: agentUpdateBody(update),
        error: prefix("Agent konnte nicht gespeichert werden: "),
        accept: acceptAgent,
      }),
    inspectWorkspace: (root) =>
      call({
        method: "POST",
        path: "/workspace/inspect",
        body: workspaceRootBody(root),
        error: prefix("Projektzugriff abgelehnt: "),
        accept: acceptWorkspaceListing,
      }),
    readWorkspaceFile: (root, relativePath) =>
      call({
        method: "POST",
        path: "/workspace/read",
        body: workspaceReadBody(root, relativePath),
        error: prefix("Dateizugriff abgelehnt: "),
        accept: acceptWorkspaceFile,
      }),
    indexWorkspace: (root) =>
      call({
        method: "POST",
        path: "/workspace/index",
        body: workspaceRootBody(root),
        error: prefix("Projektindex fehlgeschlagen: "),
        accept: acceptWorkspaceIndex,
      }),
    executeTerminal: (command, workingDirectory) =>
      call({
        method: "POST",
        path: "/terminal/execute",
        body: terminalBody(command, workingDirectory),
        error: prefix("Befehl abgelehnt: "),
        accept: acceptTerminalResult,
      }),
    getSelfDevelopmentActivity: () =>
      call({
        method: "GET",
        path: "/workspace/self/development/activity",
        timeout: READ_TIMEOUT,
        limit: GROWING_ANSWER_LIMIT_BYTES,
        error: prefix("Activity-Log konnte nicht geladen werden: "),
        accept: acceptActivityLog,
      }),
    getWorkflows: () =>
      call({
        method: "GET",
        path: "/workflows",
        timeout: READ_TIMEOUT,
        error: prefix("Automationen konnten nicht geladen werden: "),
        accept: acceptWorkflowCatalog,
      }),
    runWorkflow: (name) =>
      call({
        method: "POST",
        path: "/workflows/{name}/run",
        values: { name },
        body: confirmedBody(false),
        error: prefix("Automation abgelehnt: "),
        accept: acceptWorkflowRunResult,
      }),
    installModel: (name, source) =>
      call({
        method: "POST",
        path: "/models/{name}/install",
        values: { name },
        body: modelSourceBody(source),
        error: prefix("Modellinstallation fehlgeschlagen: "),
        accept: acceptModelInstallResult,
      }),
    updateModel: (name, source) =>
      call({
        method: "POST",
        path: "/models/{name}/update",
        values: { name },
        body: modelSourceBody(source),
        error: prefix("Modellaktualisierung fehlgeschlagen: "),
        accept: acceptModelInstallResult,
      }),
    unloadModel: (name) =>
      call<void>({
        method: "POST",
        path: "/models/{name}/unload",
        values: { name },
        error: prefix("Modell konnte nicht entladen werden: "),
        accept: null,
      }),
    getPluginReport: () =>
      call({
        method: "GET",
        path: "/plugins",
        timeout: READ_TIMEOUT,
        error: prefix("Plugin-Bericht konnte nicht geladen werden: "),
        accept: acceptPluginReport,
      }),
    getPluginPanels: () =>
      call({
        method: "GET",
        path: "/plugins/ui",
        timeout: READ_TIMEOUT,
        error: prefix("Plugin-Panels konnten nicht geladen werden: "),
        accept: acceptPluginPanels,
      }),
    getChatDecorators: () =>
      call({
        method: "GET",
        path: "/plugins/chat-decorators",
        timeout: READ_TIMEOUT,
        error: prefix("Chat-Dekoratoren konnten nicht geladen werden: "),
        accept: acceptChatDecorators,
      }),
    getChatStarters: () =>
      call({
        method: "GET",
        path: "/plugins/chat-starters",
        timeout: READ_TIMEOUT,
        error: prefix("Chat-Startnachrichten konnten nicht geladen werden: "),
        accept: acceptChatStarters,
      }),
    getLinkPreview: (url) =>
      call({
        method: "POST",
        path: "/plugins/{plugin}/link-preview",
        values: { plugin: LINK_PREVIEW_PLUGIN },
        body: linkPreviewBody(url),
        timeout: SLOW_TIMEOUT,
        error: prefix("Linkvorschau konnte nicht geladen werden: "),
        accept: acceptLinkPreviewInfo,
      }),
    activatePlugin: (name, confirmed) =>
      call({
        method: "POST",
        path: "/plugins/{name}/activate",
        values: { name },
        query: `confirmed=${confirmed ? "true" : "false"}`,
        body: confirmedBody(confirmed),
        error: prefix("Plugin konnte nicht aktiviert werden: "),
        accept: acceptPluginStatus,
      }),
    deactivatePlugin: (name) =>
      call({
        method: "POST",
        path: "/plugins/{name}/deactivate",
        values: { name },
        error: prefix("Plugin konnte nicht deaktiviert werden: "),
        accept: acceptPluginStatus,
      }),
    getSelfDevelopment: () =>
      call({
        method: "GET",
        path: "/workspace/self/development",
        timeout: READ_TIMEOUT,
        error: prefix("Selbstentwicklungsstatus konnte nicht geladen werden: "),
        accept: acceptSelfDevelopmentState,
      }),
    saveSelfDevelopmentIdeas: (ideas) =>
      call({
        method: "POST",
        path: "/workspace/self/development/ideas",
        body: selfDevelopmentIdeasBody(ideas),
        error: prefix("Selbstentwicklungs-Ideen konnten nicht gespeichert werden: "),
        accept: acceptSelfDevelopmentState,
      }),
    startSelfDevelopment: (start) =>
      call({
        method: "POST",
        path: "/workspace/self/development/start",
        body: selfDevelopmentStartBody(start),
        error: prefix("Selbstentwicklung konnte nicht gestartet werden: "),
        accept: acceptSelfDevelopmentState,
      }),
    stopSelfDevelopment: () =>
      call({
        method: "POST",
        path: "/workspace/self/development/stop",
        error: prefix("Selbstentwicklung konnte nicht angehalten werden: "),
        accept: acceptSelfDevelopmentState,
      }),
    runSelfReview: (request) =>
      call({
        method: "POST",
        path: "/workspace/self/review",
        body: selfReviewBody(request),
        error: prefix("Selbstkontrolle fehlgeschlagen: "),
        accept: acceptSelfReviewResult,
      }),
    runReleaseUpdate: () =>
      call({
        method: "POST",
        path: "/release/update",
        body: releaseUpdateBody(),
        error: prefix("Release-Update fehlgeschlagen: "),
        accept: acceptReleaseUpdateResult,
      }),
    generateLlmPlan: () =>
      call({
        method: "POST",
        path: "/installation/plan/generate",
        error: prefix("LLM-Planerzeugung fehlgeschlagen: "),
        accept: acceptLlmPlan,
      }),
    validatePlan: (actions) =>
      call({
        method: "POST",
        path: "/installation/plan/validate",
        body: planValidationBody(actions),
        error: prefix("Planvalidierung fehlgeschlagen: "),
        accept: acceptPlanValidation,
      }),
    streamChat,
  };
}
