/**
 * The page's side of the HTTP bridge: the native side performs the request
 * and hands the body over piece by piece. Every rejection of the bridge is its
 * plain text and is passed on unchanged as a transport failure.
 */
import { MessageFailure } from "./failure";

/**
 * The command bridge's `invoke`, injected so that tests can stand in for it:
 * JSON arguments, or raw bytes with the rest of the call in `headers`.
 */
export type Invoke = <T = unknown>(
  cmd: string,
  args?: Record<string, unknown> | Uint8Array,
  options?: { headers?: Record<string, string> },
) => Promise<T>;

export interface HttpRequest {
  method: "GET" | "POST" | "PUT" | "DELETE";
  url: string;
  /** Compact JSON text of the request record; absent for a request without a body. */
  json?: string;
  /** Connect time-out in milliseconds; absent for no time limit. */
  connectTimeout?: number;
}

export interface HttpResponse {
  status: number;
  statusText: string;
  url: string;
  headers: [string, string][];
  /** The body handle: the request's own number. */
  rid: number;
}

/** One piece of a body; the last one says so and carries the last bytes. */
export interface BodyPiece {
  data: Uint8Array;
  end: boolean;
}

/** Statuses whose answers have no body. */
const NULL_BODY_STATUSES: ReadonlySet<number> = new Set([101, 103, 204, 205, 304]);

export function hasBody(status: number): boolean {
  return !NULL_BODY_STATUSES.has(status);
}

export const REQUEST_CANCELLED = "Request cancelled";

/**
 * The most the page holds of one answer body: far above anything a record of
 * the service needs; beyond it the answer is dropped rather than read on
 * without end.
 */
export const ANSWER_LIMIT_BYTES = 16 * 1024 * 1024;
/**
 * The bound of the answers that grow with use, the saved chats with all their
 * messages and the activity log: far beyond any real history, and still a
 * bound for a body without end.
 */
export const GROWING_ANSWER_LIMIT_BYTES = 256 * 1024 * 1024;

/** The bound as the user reads it, "16 MiB". */
export function limitText(bytes: number): string {
  return `${bytes / (1024 * 1024)} MiB`;
}

export function answerTooLarge(limit: number): string {
  return `Die Antwort der API ist größer als ${limitText(limit)} und wurde abgebrochen.`;
}
const MALFORMED_PIECE = "invalid body piece from the HTTP bridge";

/** The header that carries the request's config when its body travels as raw bytes. */
export const CLIENT_CONFIG_HEADER = "clientConfig";

/**
 * Creates the request on the native side and yields its handle. A body
 * travels as the call's raw bytes, its UTF-8 once, with the rest of the
 * request as percent-encoded JSON in the `clientConfig` header: in the JSON
 * arguments each byte would be a number of its own, dozens of times the
 * body's size on the native side.
 */
export function createRequest(invoke: Invoke, request: HttpRequest): Promise<number> {
  const headers: [string, string][] = request.json === undefined ? [] : [["Content-Type", "application/json"]];
  const clientConfig: Record<string, unknown> = { method: request.method, url: request.url, headers };
  if (request.connectTimeout !== undefined) clientConfig.connectTimeout = request.connectTimeout;
  if (request.json === undefined)
    return invoke<number>("plugin:http|fetch", { clientConfig: { ...clientConfig, data: null } });
  const config = encodeURIComponent(JSON.stringify(clientConfig));
  return invoke<number>("plugin:http|fetch", new TextEncoder().encode(request.json), {
    headers: { [CLIENT_CONFIG_HEADER]: config },
  });
}

export function sendRequest(invoke: Invoke, rid: number): Promise<HttpResponse> {
  return invoke<HttpResponse>("plugin:http|fetch_send", { rid });
}

/**
 * Sends the request and, with `readFirst`, asks for the first piece of its
 * body in the same breath: the native side answers that read as soon as the
 * head and the first bytes are there, so a small answer costs one round trip
 * after the request is made. The first read fails along with the head; that
 * failure is left to the head.
 */
export function exchange(
  invoke: Invoke,
  rid: number,
  readFirst: boolean,
): { head: Promise<HttpResponse>; first: Promise<BodyPiece> | null } {
  const head = sendRequest(invoke, rid);
  if (!readFirst) return { head, first: null };
  const first = readBodyPiece(invoke, rid);
  first.catch(() => undefined);
  return { head, first };
}

/** The next piece of the body; the piece that ends it carries the last bytes. */
export async function readBodyPiece(invoke: Invoke, rid: number): Promise<BodyPiece> {
  const answer = await invoke<unknown>("plugin:http|fetch_read_body", { rid });
  const bytes = toBytes(answer);
  if (bytes === null || bytes.length === 0) throw MALFORMED_PIECE;
  // The last byte is the flag: 1 marks the end.
  return { data: bytes.subarray(0, bytes.length - 1), end: bytes[bytes.length - 1] === 1 };
}

function toBytes(answer: unknown): Uint8Array | null {
  if (answer instanceof ArrayBuffer) return new Uint8Array(answer);
  if (ArrayBuffer.isView(answer)) return new Uint8Array(answer.buffer, answer.byteOffset, answer.byteLength);
  return null;
}

/**
 * Reads a body to its end, one piece after the other. A body that grows past
 * `limit` fails with a message failure; the caller drops the rest.
 */
export async function readToEnd(
  read: () => Promise<BodyPiece>,
  limit: number = ANSWER_LIMIT_BYTES,
): Promise<Uint8Array> {
  const pieces: Uint8Array[] = [];
  let total = 0;
  for (;;) {
    const piece = await read();
    total += piece.data.length;
    if (total > limit) throw new MessageFailure(answerTooLarge(limit));
    pieces.push(piece.data);
    if (piece.end) break;
  }
  if (pieces.length === 1) return pieces[0] as Uint8Array;
  const whole = new Uint8Array(total);
  let offset = 0;
  for (const piece of pieces) {
    whole.set(piece, offset);
    offset += piece.length;
  }
  return whole;
}

/** Drops a request whose response head has not come. Best effort: the page waits for nothing more. */
export function cancelRequest(invoke: Invoke, rid: number): void {
  invoke("plugin:http|fetch_cancel", { rid }).catch(() => undefined);
}

/** Drops the rest of a body that the page will not read. Best effort as well. */
export function cancelBody(invoke: Invoke, rid: number): void {
  invoke("plugin:http|fetch_cancel_body", { rid }).catch(() => undefined);
}
