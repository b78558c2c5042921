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

type MessageReply = { ok: true; json?: string; text?: string; base64?: string } | { ok: false; error: string };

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

// Raw arguments travel over the message channel as a string of the
// characters U+0000 to U+00FF, one per byte: the channel copies strings in
// one step but turns typed arrays into empty objects.
function bytesToText(bytes: Uint8Array): string {
  let text = "";
  for (let i = 0; i < bytes.length; i += 8192) {
    text += String.fromCharCode.apply(null, bytes.subarray(i, i + 8192) as unknown as number[]);
  }
  return text;
}

// Byte answers come back as the text they are when they are UTF-8, else as
// base64; either turns back into bytes in one native step.
const encoder = new TextEncoder();

type Base64Decoder = (text: string) => Uint8Array;
const fromBase64 = (Uint8Array as unknown as { fromBase64?: Base64Decoder }).fromBase64;

function base64ToBytes(text: string): Uint8Array {
  if (fromBase64) return fromBase64(text);
  // Engines without Uint8Array.fromBase64 (older WebKit, test runners).
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i += 1) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

function ownBuffer(bytes: Uint8Array): ArrayBuffer {
  const whole = bytes.byteOffset === 0 && bytes.byteLength === bytes.buffer.byteLength;
  return (whole ? bytes.buffer : bytes.slice().buffer) as ArrayBuffer;
}

function readReply(reply: unknown): unknown {
  const answer = reply as MessageReply | null;
  if (!answer || typeof answer !== "object") throw UNAVAILABLE;
  if (!answer.ok) throw String(answer.error);
  if (typeof answer.text === "string") return ownBuffer(encoder.encode(answer.text));
  if (typeof answer.base64 === "string") return ownBuffer(base64ToBytes(answer.base64));
  return answer.json === undefined || answer.json === "" ? null : JSON.parse(answer.json);
}

// The main channel: a call and its answer cost less than a fetch()
// to the ipc scheme, and WebKit reads a scheme answer in small pieces.
async function invokeByMessage(
  channel: MessageChannel,
  cmd: string,
  key: string,
  args: InvokeBody,
  headers: Record<string, string>,
): Promise<unknown> {
  const message =
    args instanceof Uint8Array
      ? { cmd, key, headers, bytes: bytesToText(args) }
      : { cmd, key, headers, json: JSON.stringify(args) };
  let reply: unknown;
  try {
    reply = await channel.postMessage(message);
  } catch (error) {
    throw String(error);
  }
  return readReply(reply);
}

// Used only when the page has no message channel.
async function invokeByFetch(
  cmd: string,
  key: string,
  args: InvokeBody,
  extraHeaders: Record<string, string>,
): Promise<unknown> {
  const raw = args instanceof Uint8Array;
  const headers: Record<string, string> = {
    ...extraHeaders,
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
    throw UNAVAILABLE;
  }
  return readAnswer(response);
}

export async function invoke<T = unknown>(cmd: string, args: InvokeBody = {}, options: InvokeOptions = {}): Promise<T> {
  const key = handle().key;
  const channel = messageChannel();
  const headers = options.headers ?? {};
  const answer = channel ? invokeByMessage(channel, cmd, key, args, headers) : invokeByFetch(cmd, key, args, headers);
  return (await answer) as T;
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
