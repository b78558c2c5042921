// The HTTP bridge from the real page: the five commands against servers on the
// loopback address, the scope refusals, the connect time-out, cancelling, and
// bodies that are split, empty or large.
import { spawn } from "node:child_process";
import { createServer } from "node:http";
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { Harness } from "./lib/harness.mjs";
import { StandInApi } from "./lib/api.mjs";
import { sleep, waitFor } from "./lib/poll.mjs";

// Runs `body` in the page as an async function with `invoke` (the bridge as
// docs/bridge.md describes it) and `readAll` at hand; `args` are passed as
// `args`. Resolves with the result, or {rejected: text} when it throws.
function inPage(session, body, ...args) {
  return session.executeAsync(
    `const done = arguments[arguments.length - 1];
     const args = Array.prototype.slice.call(arguments, 0, -1);
     const key = window.__vantrelIpc.key;
     async function invoke(command, payload, headers = {}) {
       const raw = payload instanceof Uint8Array;
       const response = await fetch("ipc://localhost/" + encodeURIComponent(command), {
         method: "POST",
         body: raw ? payload : JSON.stringify(payload ?? {}),
         headers: { "Content-Type": raw ? "application/octet-stream" : "application/json",
                    "Vantrel-Bridge-Key": key, ...headers },
       });
       if (response.status !== 200) throw await response.text();
       if ((response.headers.get("Content-Type") || "").startsWith("application/octet-stream")) {
         return new Uint8Array(await response.arrayBuffer());
       }
       return response.json();
     }
     // fetch, fetch_send and the whole body: {head, bytes, pieces}.
     async function request(clientConfig) {
       const rid = await invoke("plugin:http|fetch",
         { clientConfig: { headers: [], data: null, method: "GET", ...clientConfig } });
       const head = await invoke("plugin:http|fetch_send", { rid });
       return { head, ...(await readAll(head.rid)) };
     }
     async function readAll(rid) {
       const parts = [];
       for (;;) {
         const piece = await invoke("plugin:http|fetch_read_body", { rid });
         // The flag 1 ends the body and comes with its last bytes.
         if (piece.length > 1) parts.push(piece.subarray(0, piece.length - 1));
         if (piece[piece.length - 1] === 1) break;
       }
       const bytes = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
       let offset = 0;
       for (const part of parts) { bytes.set(part, offset); offset += part.length; }
       return { bytes, pieces: parts.length };
     }
     (async () => { ${body} })().then(done, (error) => done({ rejected: String(error) }));`,
    ...args,
  );
}

// A server whose routes a test writes against node's raw response, so it can
// stall, stream or stay silent; it records when a client went away.
class RawServer {
  constructor() {
    this.routes = new Map();
    this.closed = new Set();
    this.seen = new Set();
    this.server = createServer((req, res) => {
      const path = new URL(req.url, "http://x").pathname;
      this.seen.add(path);
      res.on("close", () => this.closed.add(path));
      const route = this.routes.get(path);
      if (route) route(req, res);
      else res.writeHead(404).end();
    });
  }
  async start() {
    await new Promise((resolve) => this.server.listen(0, "127.0.0.1", resolve));
    this.url = `http://127.0.0.1:${this.server.address().port}`;
    return this;
  }
  stop() {
    this.server.closeAllConnections();
    return new Promise((resolve) => this.server.close(resolve));
  }
}

// A loopback port whose accept queue is full, so a new handshake is never
// answered. Node accepts every connection itself, hence the small helper.
function unansweredPort() {
  const script = `
import select, socket, sys
server = socket.socket()
server.bind(("127.0.0.1", 0))
server.listen(0)
port = server.getsockname()[1]
fillers = []
for _ in range(4):
    c = socket.socket()
    c.setblocking(False)
    try:
        c.connect(("127.0.0.1", port))
    except BlockingIOError:
        pass
    fillers.append(c)
# The queue is full once the first filler is connected.
select.select([], fillers, [], 10)
print(port, flush=True)
sys.stdin.read()
`;
  const child = spawn("python3", ["-c", script], { stdio: ["pipe", "pipe", "inherit"] });
  return new Promise((resolve, reject) => {
    child.on("error", reject);
    child.stdout.once("data", (data) => resolve({ port: Number(String(data).trim()), stop: () => child.kill() }));
  });
}

describe("HTTP bridge", () => {
  let harness, session, api, raw;

  before(async () => {
    harness = await Harness.start(import.meta.url);
    api = await new StandInApi().start();
    raw = await new RawServer().start();
    ({ session } = await harness.open({}));
    await waitFor("the page's bridge", () => session.execute("return !!window.__vantrelIpc;"));
  });

  after(async () => {
    await harness?.stop();
    await api?.stop();
    await raw?.stop();
  });

  test("the stand-in API answers through fetch, fetch_send and fetch_read_body", async () => {
    const answer = await inPage(
      session,
      `const r = await request({ url: args[0] + "/status", connectTimeout: 3000 });
       return { status: r.head.status, url: r.head.url, text: new TextDecoder().decode(r.bytes),
                type: r.head.headers.find(([n]) => n.toLowerCase() === "content-type")?.[1] };`,
      api.url,
    );
    assert.equal(answer.rejected, undefined, answer.rejected);
    assert.equal(answer.status, 200);
    assert.equal(answer.url, `${api.url}/status`);
    assert.equal(answer.type, "application/json");
    assert.equal(JSON.parse(answer.text).version, "1.0.10");
  });

  test("addresses outside the URL scope are refused", async () => {
    const port = api.port;
    const before = api.requests.length;
    const cases = [
      [`http://localhost:${port}/status`, `url not allowed on the configured scope: http://localhost:${port}/status`],
      [`https://127.0.0.1:${port}/status`, `url not allowed on the configured scope: https://127.0.0.1:${port}/status`],
      ["http://example.com/status", "url not allowed on the configured scope: http://example.com/status"],
      ["ftp://127.0.0.1/x", "scheme ftp not supported"],
    ];
    for (const [url, expected] of cases) {
      const answer = await inPage(session, `return await request({ url: args[0] });`, url);
      assert.equal(answer.rejected, expected, url);
    }
    assert.equal(api.requests.length, before, "no refused request reached the server");
  });

  test("the connect time-out ends a handshake that is never answered", async () => {
    const silent = await unansweredPort();
    try {
      const started = Date.now();
      const answer = await inPage(
        session,
        `return await request({ url: "http://127.0.0.1:" + args[0] + "/status", connectTimeout: 500 });`,
        silent.port,
      );
      const took = Date.now() - started;
      assert.match(answer.rejected ?? "", /\): connect timed out after 500 ms$/);
      assert.ok(took >= 450 && took < 3000, `took ${took} ms`);
    } finally {
      silent.stop();
    }
  });

  test("no time limit applies once connected", async () => {
    raw.routes.set("/slow", async (req, res) => {
      await sleep(1500);
      res.writeHead(200, { "Content-Type": "text/plain" }).end("endlich");
    });
    const answer = await inPage(
      session,
      `const r = await request({ url: args[0] + "/slow", connectTimeout: 300 });
       return { status: r.head.status, text: new TextDecoder().decode(r.bytes) };`,
      raw.url,
    );
    assert.deepEqual(answer, { status: 200, text: "endlich" });
  });

  test("cancelling before the head fails the wait and drops the connection", async () => {
    raw.routes.set("/hang", () => {});
    const started = await inPage(
      session,
      `const rid = await invoke("plugin:http|fetch",
         { clientConfig: { method: "GET", url: args[0] + "/hang", headers: [], data: null } });
       window.__hang = { rid, outcome: invoke("plugin:http|fetch_send", { rid }).then(
         () => "answered", (error) => String(error)) };
       return rid;`,
      raw.url,
    );
    assert.equal(typeof started, "number");
    await waitFor("the request at the server", () => raw.seen.has("/hang"));
    const outcome = await inPage(
      session,
      `const cancelled = await invoke("plugin:http|fetch_cancel", { rid: window.__hang.rid });
       return { cancelled, outcome: await window.__hang.outcome };`,
    );
    assert.deepEqual(outcome, { cancelled: null, outcome: "Request cancelled" });
    await waitFor("the connection to close", () => raw.closed.has("/hang"));
  });

  test("cancelling while reading fails the pending read and drops the connection", async () => {
    raw.routes.set("/stream", (req, res) => {
      res.writeHead(200, { "Content-Type": "text/event-stream" });
      res.write('data: {"type":"token"}\n\n');
    });
    const outcome = await inPage(
      session,
      `const rid = await invoke("plugin:http|fetch",
         { clientConfig: { method: "POST", url: args[0] + "/stream", headers: [], data: null } });
       const head = await invoke("plugin:http|fetch_send", { rid });
       const first = await invoke("plugin:http|fetch_read_body", { rid: head.rid });
       const pending = invoke("plugin:http|fetch_read_body", { rid: head.rid }).then(
         () => "answered", (error) => String(error));
       const cancelled = await invoke("plugin:http|fetch_cancel_body", { rid: head.rid });
       const again = await invoke("plugin:http|fetch_read_body", { rid: head.rid }).then(
         () => "answered", (error) => String(error));
       return { first: new TextDecoder().decode(first.subarray(0, first.length - 1)), cancelled,
                pending: await pending, again, body: head.rid };`,
      raw.url,
    );
    assert.equal(outcome.first, 'data: {"type":"token"}\n\n');
    assert.equal(outcome.cancelled, null);
    assert.equal(outcome.pending, "Request cancelled");
    assert.equal(outcome.again, `response body ${outcome.body} is unknown or already used up`);
    await waitFor("the connection to close", () => raw.closed.has("/stream"));
  });

  test("a character split across pieces arrives whole", async () => {
    // The rest is sent only once the page has read the first piece.
    let readFirst;
    const firstRead = new Promise((resolve) => {
      readFirst = resolve;
    });
    raw.routes.set("/split", async (req, res) => {
      res.writeHead(200, { "Content-Type": "text/plain; charset=utf-8" });
      res.write(Buffer.from([0x61, 0xe2, 0x82]));
      await firstRead;
      res.end(Buffer.from([0xac, 0x62]));
    });
    raw.routes.set("/split-read", (req, res) => {
      readFirst();
      res.writeHead(204).end();
    });
    const answer = await inPage(
      session,
      `const rid = await invoke("plugin:http|fetch",
         { clientConfig: { method: "GET", url: args[0] + "/split", headers: [], data: null } });
       const head = await invoke("plugin:http|fetch_send", { rid });
       const decoder = new TextDecoder();
       let text = "", pieces = 0;
       for (;;) {
         const piece = await invoke("plugin:http|fetch_read_body", { rid: head.rid });
         if (piece.length > 1) pieces += 1;
         text += decoder.decode(piece.subarray(0, piece.length - 1), { stream: true });
         if (piece[piece.length - 1] === 1) break;
         if (pieces === 1) await request({ url: args[0] + "/split-read" });
       }
       return { text: text + decoder.decode(), pieces };`,
      raw.url,
    );
    assert.equal(answer.text, "a€b");
    assert.ok(answer.pieces >= 2, `${answer.pieces} pieces`);
  });

  test("statuses without a body end at the first read", async () => {
    for (const status of [204, 205, 304]) {
      raw.routes.set(`/status-${status}`, (req, res) => res.writeHead(status).end());
      const answer = await inPage(
        session,
        `const r = await request({ url: args[0] + "/status-" + args[1] });
         return { status: r.head.status, length: r.bytes.length };`,
        raw.url,
        status,
      );
      assert.deepEqual(answer, { status, length: 0 }, String(status));
    }
  });

  test("a large body arrives complete", async () => {
    const size = 16 * 1024 * 1024;
    const body = Buffer.alloc(size);
    for (let i = 0; i < size; i += 1) body[i] = (i * 7) % 251;
    let sum = 0;
    for (const byte of body) sum = (sum + byte) % 1000000007;
    raw.routes.set("/large", (req, res) => {
      res.writeHead(200, { "Content-Type": "application/octet-stream", "Content-Length": size });
      res.end(body);
    });
    const answer = await inPage(
      session,
      `const r = await request({ url: args[0] + "/large" });
       let sum = 0;
       for (const byte of r.bytes) sum = (sum + byte) % 1000000007;
       return { length: r.bytes.length, sum };`,
      raw.url,
    );
    assert.deepEqual(answer, { length: size, sum });
  });
});
