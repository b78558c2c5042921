import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { invoke, listen } from "../../src/platform/bridge";

interface Sent {
  url: string;
  method: string;
  headers: Record<string, string>;
  body: unknown;
}

const KEY = "k".repeat(32);
let sent: Sent[];
let answer: () => Response | Promise<Response>;
let events: EventTarget;

beforeEach(() => {
  sent = [];
  answer = () => new Response("null", { headers: { "Content-Type": "application/json" } });
  events = new EventTarget();
  vi.stubGlobal("__vantrelIpc", Object.freeze({ key: KEY, dispatch: () => undefined }));
  vi.stubGlobal("addEventListener", events.addEventListener.bind(events));
  vi.stubGlobal("fetch", async (url: string, init: RequestInit) => {
    sent.push({ url, method: init.method ?? "", headers: init.headers as Record<string, string>, body: init.body });
    return answer();
  });
});

afterEach(() => vi.unstubAllGlobals());

const json = (value: unknown, status = 200) =>
  new Response(JSON.stringify(value), { status, headers: { "Content-Type": "application/json" } });

describe("invoke", () => {
  test("sends one POST per call and reads every kind of answer", async () => {
    const cases: Array<{ answer: () => Response; args?: Record<string, unknown> | Uint8Array; expected: unknown }> = [
      { answer: () => json("1.0.10"), expected: "1.0.10" },
      { answer: () => json({ rid: 4 }), args: { clientConfig: { url: "x" } }, expected: { rid: 4 } },
      {
        answer: () =>
          new Response(new Uint8Array([1, 2, 3]), { headers: { "Content-Type": "application/octet-stream" } }),
        args: new Uint8Array([104, 105]),
        expected: new Uint8Array([1, 2, 3]).buffer,
      },
    ];
    for (const c of cases) {
      sent = [];
      answer = c.answer;
      const result = await invoke("plugin:http|fetch", c.args, { headers: { path: "%2Ftmp%2Fa" } });
      expect(result).toEqual(c.expected);
      expect(sent).toHaveLength(1);
      const [request] = sent;
      expect(request?.url).toBe("ipc://localhost/plugin%3Ahttp%7Cfetch");
      expect(request?.method).toBe("POST");
      expect(request?.headers["Vantrel-Bridge-Key"]).toBe(KEY);
      expect(request?.headers.path).toBe("%2Ftmp%2Fa");
      if (c.args instanceof Uint8Array) {
        expect(request?.headers["Content-Type"]).toBe("application/octet-stream");
        expect(request?.body).toBe(c.args);
      } else {
        expect(request?.headers["Content-Type"]).toBe("application/json");
        expect(JSON.parse(request?.body as string)).toEqual(c.args ?? {});
      }
    }
  });

  test("rejects with the plain failure text", async () => {
    answer = () => new Response("Command Get_background_mode not found", { status: 400 });
    const failure = await invoke("Get_background_mode").catch((e: unknown) => e);
    expect(failure).toBe("Command Get_background_mode not found");
  });

  test("rejects with a text when the page has no bridge", async () => {
    vi.stubGlobal("__vantrelIpc", undefined);
    const failure = await invoke("get_background_mode").catch((e: unknown) => e);
    expect(typeof failure).toBe("string");
    expect(sent).toHaveLength(0);
  });

  test("a fetch that cannot reach the bridge rejects with a text", async () => {
    answer = () => Promise.reject(new TypeError("Load failed"));
    expect(await invoke("get_background_mode").catch((e: unknown) => e)).toBe("command bridge is not available");
  });
});

describe("invoke over the message channel", () => {
  let posted: unknown[];
  let replies: unknown[];
  beforeEach(() => {
    posted = [];
    replies = [];
    vi.stubGlobal("webkit", {
      messageHandlers: {
        vantrelIpc: { postMessage: async (message: unknown) => (posted.push(message), replies.shift()) },
      },
    });
  });

  test("is used whenever the page has it, with every kind of argument and answer", async () => {
    const allBytes = Uint8Array.from({ length: 256 }, (_, i) => i);
    const allText = String.fromCharCode(...allBytes);
    const utf8 = 'data: {"a":"ä€😀"}\n\n\u0000';
    replies = [
      { ok: true, json: "true" },
      { ok: true, json: "" },
      { ok: true, base64: btoa(allText) },
      { ok: true, text: utf8 },
      { ok: true, text: "" },
      { ok: false, error: "Root-Freigabe wurde abgebrochen oder die Aktion ist fehlgeschlagen." },
    ];
    expect(await invoke("set_background_mode", { enabled: true })).toBe(true);
    expect(posted[0]).toEqual({ cmd: "set_background_mode", key: KEY, headers: {}, json: '{"enabled":true}' });
    expect(await invoke("plugin:http|fetch_cancel", { rid: 1 })).toBeNull();
    const bytes = await invoke("plugin:fs|write_text_file", allBytes, { headers: { path: "p" } });
    expect(bytes).toBeInstanceOf(ArrayBuffer);
    expect(new Uint8Array(bytes as ArrayBuffer)).toEqual(allBytes);
    expect(posted[2]).toEqual({ cmd: "plugin:fs|write_text_file", key: KEY, headers: { path: "p" }, bytes: allText });
    // Bytes that are UTF-8 come as their text and go back to exactly those bytes.
    const text = await invoke("plugin:http|fetch_read_body", { rid: 1 });
    expect(text).toBeInstanceOf(ArrayBuffer);
    expect(new Uint8Array(text as ArrayBuffer)).toEqual(new TextEncoder().encode(utf8));
    expect(new Uint8Array((await invoke("plugin:http|fetch_read_body", { rid: 1 })) as ArrayBuffer)).toEqual(
      new Uint8Array(0),
    );
    expect(await invoke("shutdown_workstation").catch((e: unknown) => e)).toBe(
      "Root-Freigabe wurde abgebrochen oder die Aktion ist fehlgeschlagen.",
    );
    expect(sent).toHaveLength(0);
  });

  test("a large raw argument arrives whole", async () => {
    const big = Uint8Array.from({ length: 100_000 }, (_, i) => (i * 7) & 0xff);
    replies = [{ ok: true, json: "null" }];
    await invoke("plugin:fs|write_text_file", big);
    const text = (posted[0] as { bytes: string }).bytes;
    expect(text).toHaveLength(big.length);
    const back = Uint8Array.from(text, (c) => c.charCodeAt(0));
    expect(back.every((b, i) => b === big[i])).toBe(true);
  });

  test("a channel that fails or answers nonsense rejects with a text", async () => {
    vi.stubGlobal("webkit", {
      messageHandlers: { vantrelIpc: { postMessage: () => Promise.reject(new Error("unhandled")) } },
    });
    expect(typeof (await invoke("x").catch((e: unknown) => e))).toBe("string");
    replies = [undefined];
    vi.stubGlobal("webkit", {
      messageHandlers: { vantrelIpc: { postMessage: async () => replies.shift() } },
    });
    expect(await invoke("x").catch((e: unknown) => e)).toBe("command bridge is not available");
  });
});

describe("listen", () => {
  const deliver = (handler: number, event: string, payload: unknown) =>
    events.dispatchEvent(
      new CustomEvent("vantrel-ipc-event", { detail: { handler, message: { event, id: 1, payload } } }),
    );

  test("registers a handler number and receives only its own deliveries until stopped", async () => {
    answer = () => json(17);
    const received: unknown[] = [];
    const stop = await listen<string>("workstation-tray-error", (payload) => received.push(payload));
    const registration = JSON.parse(sent[0]?.body as string);
    expect(sent[0]?.url).toBe("ipc://localhost/plugin%3Aevent%7Clisten");
    expect(registration).toMatchObject({ event: "workstation-tray-error", target: { kind: "Any" } });
    const handler = registration.handler as number;

    deliver(handler, "workstation-tray-error", "Tray-Status konnte nicht aktualisiert werden: x");
    deliver(handler + 1000, "workstation-tray-error", "not mine");
    expect(received).toEqual(["Tray-Status konnte nicht aktualisiert werden: x"]);

    stop();
    deliver(handler, "workstation-tray-error", "after stop");
    expect(received).toHaveLength(1);
    expect(sent[1]?.url).toBe("ipc://localhost/plugin%3Aevent%7Cunlisten");
    expect(JSON.parse(sent[1]?.body as string)).toEqual({ event: "workstation-tray-error", eventId: 17 });
  });

  test("a refused registration rejects with the bridge's text", async () => {
    answer = () => new Response("Command plugin:event|listen not allowed by ACL", { status: 400 });
    expect(await listen("x", () => undefined).catch((e: unknown) => e)).toBe(
      "Command plugin:event|listen not allowed by ACL",
    );
  });
});
