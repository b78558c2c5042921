// The page's side of the command bridge: calling a native command and
// listening to native events. Failures reject with the bridge's plain text.

export type InvokeBody = Record<string, unknown> | Uint8Array;
export interface InvokeOptions {
  headers?: Record<string, string>;
}

interface IpcHandle {
  readonly key: string;
}

interface EventMessage {
  event: string;
  id: number;
  payload: unknown;
}

type MessageReply = { ok: true; json?: string; bytes?: number[] } | { ok: false; error: string };

interface MessageChannel {
  postMessage(message: unknown): Promise<unknown>;
}

const KEY_HEADER = "Vantrel-Bridge-Key";
const EVENT_DOM_EVENT = "vantrel-ipc-event";
const UNAVAILABLE = "command bridge is not available";

function handle(): IpcHandle {
  const ipc = (globalThis as { __vantrelIpc?: IpcHandle }).__vantrelIpc;
  if (!ipc || typeof ipc.key !== "string") throw UNAVAILABLE;
  return ipc;
}

function messageChannel(): MessageChannel | undefined {
  const webkit = (globalThis as { webkit?: { messageHandlers?: Record<string, MessageChannel> } }).webkit;
  return webkit?.messageHandlers?.vantrelIpc;
}

async function readAnswer(response: Response): Promise<unknown> {
  if (!response.ok) throw await response.text();
  const type = response.headers.get("Content-Type") ?? "";
  if (type.startsWith("application/octet-stream")) return response.arrayBuffer();
  const text = await response.text();
  return text === "" ? null : JSON.parse(text);
}

function readReply(reply: unknown): unknown {
  const answer = reply as MessageReply | null;
  if (!answer || typeof answer !== "object") throw UNAVAILABLE;
  if (!answer.ok) throw String(answer.error);
  if (answer.bytes) return new Uint8Array(answer.bytes).buffer;
  return answer.json === undefined || answer.json === "" ? null : JSON.parse(answer.json);
}

// Used only when fetch() to the bridge fails at the network level.
async function invokeByMessage(
  cmd: string,
  key: string,
  args: InvokeBody,
  headers: Record<string, string>,
): Promise<unknown> {
  const channel = messageChannel();
  if (!channel) throw UNAVAILABLE;
  const message =
    args instanceof Uint8Array
      ? { cmd, key, headers, bytes: Array.from(args) }
      : { cmd, key, headers, json: JSON.stringify(args) };
  let reply: unknown;
  try {
    reply = await channel.postMessage(message);
  } catch (error) {
    throw String(error);
  }
  return readReply(reply);
}

export async function invoke<T = unknown>(
  cmd: string,
  args: InvokeBody = {},
  options: InvokeOptions = {},
): Promise<T> {
  const key = handle().key;
  const raw = args instanceof Uint8Array;
  const headers: Record<string, string> = {
    ...options.headers,
    "Content-Type": raw ? "application/octet-stream" : "application/json",
    [KEY_HEADER]: key,
  };
  let response: Response;
  try {
    response = await fetch("ipc://localhost/" + encodeURIComponent(cmd), {
      method: "POST",
      body: raw ? (args as Uint8Array<ArrayBuffer>) : JSON.stringify(args),
      headers,
    });
  } catch {
    return (await invokeByMessage(cmd, key, args, options.headers ?? {})) as T;
  }
  return (await readAnswer(response)) as T;
}

// The page's own handler table; the native side names handlers by number and
// reaches them through the dispatcher of the document-start script.
const handlers = new Map<number, (message: EventMessage) => void>();
let nextHandler = 1;
let routing = false;

function routeEvents(): void {
  if (routing) return;
  routing = true;
  globalThis.addEventListener(EVENT_DOM_EVENT, (event) => {
    const detail = (event as CustomEvent<{ handler: number; message: EventMessage }>).detail;
    handlers.get(detail?.handler)?.(detail.message);
  });
}

export async function listen<T>(event: string, handler: (payload: T) => void): Promise<() => void> {
  routeEvents();
  const id = nextHandler++;
  handlers.set(id, (message) => handler(message.payload as T));
  let eventId: number;
  try {
    eventId = await invoke<number>("plugin:event|listen", { event, target: { kind: "Any" }, handler: id });
  } catch (error) {
    handlers.delete(id);
    throw error;
  }
  return () => {
    handlers.delete(id);
    invoke("plugin:event|unlisten", { event, eventId }).catch(() => undefined);
  };
}
