import type { Invoke } from "../../src/api/http";

export interface SentRequest {
  method: string;
  url: string;
  headers: [string, string][];
  body: string | null;
  connectTimeout: number | undefined;
  hasTimeout: boolean;
}

export interface FakeAnswer {
  status: number;
  /** The body in pieces; a text is one UTF-8 piece. */
  body?: string | (string | Uint8Array)[];
  /** After the pieces, a read never answers (a body still coming). */
  holdBody?: boolean;
}

type Pending<T> = { promise: Promise<T>; resolve: (value: T) => void; reject: (reason: unknown) => void };

function pending<T>(): Pending<T> {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((yes, no) => {
    resolve = yes;
    reject = no;
  });
  return { promise, resolve, reject };
}

const encoder = new TextEncoder();

/**
 * Stands in for the HTTP bridge: records every command and answers each
 * request with what the test chose. An answer may be held back to test
 * cancelling while the response head is awaited.
 */
export class FakeBridge {
  readonly commands: { cmd: string; args: Record<string, unknown> | undefined }[] = [];
  readonly requests: SentRequest[] = [];
  /** Rejects `plugin:http|fetch` with this text when set. */
  refuse: string | null = null;
  /** Reading a body piece rejects with this text when set. */
  readFailure: string | null = null;
  private answer: (request: SentRequest) => FakeAnswer | Promise<FakeAnswer> = () => ({ status: 200, body: "{}" });
  private readonly requestIds = new Map<number, SentRequest>();
  /** Bodies by request number, there from the send on; a read asked with the send waits for the head. */
  private readonly bodies = new Map<number, Pending<{ pieces: Uint8Array[]; hold: boolean }>>();
  private nextId = 1;

  answerWith(answer: FakeAnswer | ((request: SentRequest) => FakeAnswer | Promise<FakeAnswer>)): this {
    this.answer = typeof answer === "function" ? answer : () => answer;
    return this;
  }

  /** Holds back the response head until the returned function is called. */
  holdHead(): (answer: FakeAnswer) => void {
    const head = pending<FakeAnswer>();
    this.answer = () => head.promise;
    return head.resolve;
  }

  names(): string[] {
    return this.commands.map((command) => command.cmd);
  }

  readonly invoke: Invoke = async <T>(
    cmd: string,
    given?: Record<string, unknown> | Uint8Array,
    options?: { headers?: Record<string, string> },
  ): Promise<T> => {
    // A request body comes as raw bytes with its config in a header, as the
    // native side takes it.
    const raw = given instanceof Uint8Array ? given : null;
    const headerConfig = options?.headers?.clientConfig;
    const args =
      raw !== null && headerConfig !== undefined
        ? { clientConfig: JSON.parse(decodeURIComponent(headerConfig)) as Record<string, unknown> }
        : ((given as Record<string, unknown> | undefined) ?? {});
    this.commands.push({ cmd, args });
    return (await this.handle(cmd, args, raw)) as T;
  };

  private async handle(cmd: string, args: Record<string, unknown>, raw: Uint8Array | null = null): Promise<unknown> {
    switch (cmd) {
      case "plugin:http|fetch": {
        if (this.refuse !== null) throw this.refuse;
        const config = args.clientConfig as Record<string, unknown>;
        if (config.data !== undefined && config.data !== null) throw "the body must travel as raw bytes";
        const request: SentRequest = {
          method: config.method as string,
          url: config.url as string,
          headers: config.headers as [string, string][],
          body: raw === null ? null : new TextDecoder().decode(raw),
          connectTimeout: config.connectTimeout as number | undefined,
          hasTimeout: Object.hasOwn(config, "connectTimeout"),
        };
        this.requests.push(request);
        const rid = this.nextId++;
        this.requestIds.set(rid, request);
        return rid;
      }
      case "plugin:http|fetch_send": {
        const rid = args.rid as number;
        const request = this.requestIds.get(rid);
        if (request === undefined) throw "unknown request";
        const body = pending<{ pieces: Uint8Array[]; hold: boolean }>();
        body.promise.catch(() => undefined);
        this.bodies.set(rid, body);
        const answer = await this.answer(request);
        const pieces = answer.body === undefined ? [] : typeof answer.body === "string" ? [answer.body] : answer.body;
        body.resolve({
          pieces: pieces.map((piece) => (typeof piece === "string" ? encoder.encode(piece) : piece)),
          hold: answer.holdBody === true,
        });
        return { status: answer.status, statusText: "", url: request.url, headers: [], rid };
      }
      case "plugin:http|fetch_read_body": {
        if (this.readFailure !== null) throw this.readFailure;
        const waiting = this.bodies.get(args.rid as number);
        if (waiting === undefined) throw "unknown body";
        const body = await waiting.promise;
        const piece = body.pieces.shift();
        // The last piece carries the end, unless more is still to come.
        const end = body.pieces.length === 0 && !body.hold;
        if (piece !== undefined) {
          const framed = new Uint8Array(piece.length + 1);
          framed.set(piece);
          framed[piece.length] = end ? 1 : 0;
          return framed.buffer;
        }
        if (body.hold) return new Promise(() => undefined);
        return new Uint8Array([1]).buffer;
      }
      case "plugin:http|fetch_cancel":
        this.bodies.get(args.rid as number)?.reject("Request cancelled");
        return null;
      case "plugin:http|fetch_cancel_body":
        return null;
      default:
        throw `Command ${cmd} not found`;
    }
  }
}
