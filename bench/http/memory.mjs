// What one large bridge call costs the native (UI) process at its peak, in
// one run of the program, on both channels (script message and fetch() to
// ipc:), each row beside its reference in the same run:
//   reference: a call with a wrong key carrying the same bytes, dropped
//     before anything of it is read: what WebKit itself costs to hand the
//     call over, which no bridge can save;
//   grant refused: JSON arguments to a command the grant refuses;
//   json args: JSON arguments to an admitted command;
//   PUT body: an HTTP request body handed over as the page hands it (the
//     save of a large chat), up to the service's answer;
//   GET answer: an answer body of that size read to its end.
// Each figure is the peak resident size above the size just before the call
// (the kernel's peak is reset before each), in MB and in times the call's
// size (target: at most 4 times for the PUT body and the answer at 100 MB).
// Every row has a program of its own: memory that an earlier call left to
// the allocators would otherwise take a later call's bytes unseen.
// Start it through bench/http/run.sh.
import { createServer } from "node:http";
import { readFileSync, writeFileSync } from "node:fs";
import { Harness } from "../../tests/e2e/lib/harness.mjs";
import { waitFor } from "../../tests/e2e/lib/poll.mjs";
import { sized } from "../short.mjs";

const SIZES_MB = sized([25, 50, 100], [4]);
const MB = 1000 * 1000;

let received = 0;
const server = createServer((req, res) => {
  if (req.method === "PUT") {
    received = 0;
    req.on("data", (piece) => {
      received += piece.length;
    });
    req.on("end", () => res.writeHead(200, { "Content-Type": "application/json" }).end(`{"received":${received}}`));
    return;
  }
  const size = Number(/^\/answer\/(\d+)$/.exec(req.url)?.[1] ?? -1);
  if (size < 0) return res.writeHead(404).end();
  res.writeHead(200, { "Content-Type": "application/json", "Content-Length": String(size) });
  const piece = Buffer.alloc(1024 * 1024, "x");
  let left = size;
  const pump = () => {
    while (left > 0) {
      const part = piece.subarray(0, Math.min(left, piece.length));
      left -= part.length;
      if (!res.write(part)) return res.once("drain", pump);
    }
    res.end();
  };
  pump();
});
await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
const base = `http://127.0.0.1:${server.address().port}`;

// In the page: one call over either channel, JSON arguments or raw bytes as
// docs/bridge.md has them; resolves with {ok, value} or {ok: false, error}.
const CALL = `
  const key = window.__vantrelIpc.key;
  const byteText = (bytes) => {
    let text = "";
    for (let i = 0; i < bytes.length; i += 8192) text += String.fromCharCode.apply(null, bytes.subarray(i, i + 8192));
    return text;
  };
  const call = async (channel, cmd, args, { headers = {}, wrongKey = false } = {}) => {
    const k = wrongKey ? key + "0" : key;
    const raw = args instanceof Uint8Array;
    if (channel === "message") {
      const message = raw ? { cmd, key: k, headers, bytes: byteText(args) }
        : { cmd, key: k, headers, json: typeof args === "string" ? args : JSON.stringify(args) };
      const reply = await window.webkit.messageHandlers.vantrelIpc.postMessage(message);
      if (!reply) return { ok: false, error: "dropped" };
      if (!reply.ok) return { ok: false, error: reply.error };
      if (typeof reply.text === "string") return { ok: true, value: new TextEncoder().encode(reply.text) };
      if (typeof reply.base64 === "string") return { ok: true, value: Uint8Array.fromBase64(reply.base64) };
      return { ok: true, value: reply.json === "" ? null : JSON.parse(reply.json) };
    }
    let response;
    try {
      response = await fetch("ipc://localhost/" + encodeURIComponent(cmd), { method: "POST",
        body: raw || typeof args === "string" ? args : JSON.stringify(args),
        headers: { ...headers, "Content-Type": raw ? "application/octet-stream" : "application/json",
                   "Vantrel-Bridge-Key": k } });
    } catch { return { ok: false, error: "dropped" }; }
    if (!response.ok) return { ok: false, error: await response.text() };
    if ((response.headers.get("Content-Type") ?? "").startsWith("application/octet-stream"))
      return { ok: true, value: new Uint8Array(await response.arrayBuffer()) };
    const text = await response.text();
    return { ok: true, value: text === "" ? null : JSON.parse(text) };
  };
  const cache = (window.__benchCache ??= {});
  // JSON arguments of about n bytes, of many small numbers as a list of bytes is.
  const jsonArgs = (n) => (cache["json" + n] ??= '{"data":[' + "48,".repeat(Math.floor(n / 3) - 4) + '48]}');
  // A saved chat of about n bytes as UTF-8.
  const chat = (n) => (cache["chat" + n] ??= '{"title":"Lang","messages":[{"role":"user","content":"' +
    "Wort ".repeat(Math.floor((n - 60) / 5)) + '"}]}');
  // The request as the page hands it over: the body raw with the rest in a
  // header; a program that wants it inside the JSON (the old form) says so,
  // and gets it there.
  const put = async (channel, url, text) => {
    const config = { method: "PUT", url, headers: [["Content-Type", "application/json"]] };
    const body = new TextEncoder().encode(text);
    let rid = await call(channel, "plugin:http|fetch", body,
      { headers: { clientConfig: encodeURIComponent(JSON.stringify(config)) } });
    let form = "raw bytes";
    if (!rid.ok && /clientConfig/.test(rid.error)) {
      form = "list of numbers";
      rid = await call(channel, "plugin:http|fetch", { clientConfig: { ...config, data: Array.from(body) } });
    }
    if (!rid.ok) return { error: rid.error };
    return { rid: rid.value, form };
  };
  const readAll = async (channel, rid) => {
    const head = await call(channel, "plugin:http|fetch_send", { rid });
    if (!head.ok) return { error: head.error };
    let total = 0;
    for (;;) {
      const piece = await call(channel, "plugin:http|fetch_read_body", { rid });
      if (!piece.ok) return { error: piece.error };
      total += piece.value.length - 1;
      if (piece.value[piece.value.length - 1] === 1) return { status: head.value.status, total };
    }
  };`;

// Makes the row's data in the page (so that making it is not measured).
const PREPARE = `
  const [kind, bytes, done] = arguments;
  ${CALL}
  if (kind === "put") chat(bytes); else if (kind !== "answer") jsonArgs(bytes);
  done(true);`;

// Started, and its outcome left in the page: a large call of the old forms
// takes longer than one WebDriver script may.
const RUN = `
  const [kind, channel, bytes, base] = arguments;
  ${CALL}
  window.__benchRun = null;
  (async () => {
    const start = performance.now();
    let outcome;
    if (kind === "reference") outcome = await call(channel, "plugin:app|version", jsonArgs(bytes), { wrongKey: true });
    else if (kind === "grant") outcome = await call(channel, "plugin:fs|remove", jsonArgs(bytes));
    else if (kind === "json") outcome = await call(channel, "plugin:app|version", jsonArgs(bytes));
    else if (kind === "put") {
      const made = await put(channel, base + "/chat", chat(bytes));
      outcome = made.error ? made : { ...(await readAll(channel, made.rid)), form: made.form };
    } else {
      const made = await call(channel, "plugin:http|fetch",
        { clientConfig: { method: "GET", url: base + "/answer/" + bytes, headers: [], data: null } });
      outcome = made.ok ? await readAll(channel, made.value) : { error: made.error };
    }
    const text = JSON.stringify(outcome, (k, v) => (v instanceof Uint8Array ? "<" + v.length + " bytes>" : v));
    return { ms: performance.now() - start, outcome: text.slice(0, 160) };
  })().then((result) => { window.__benchRun = result; },
            (error) => { window.__benchRun = { ms: 0, outcome: "failed: " + String(error) }; });`;

const statusKib = (pid, field) =>
  Number(new RegExp(`^${field}:\\s+(\\d+) kB`, "m").exec(readFileSync(`/proc/${pid}/status`, "utf8"))?.[1] ?? 0);

const harness = await Harness.start(import.meta.url);
try {
  for (const mb of SIZES_MB) {
    const bytes = mb * MB;
    for (const kind of ["reference", "grant", "json", "put", "answer"]) {
      for (const channel of ["message", "fetch"]) {
        const { run, session } = await harness.open();
        await waitFor("the page's bridge", () =>
          session.execute("return document.readyState === 'complete' && !!window.__vantrelIpc;"));
        const pid = run.pid();
        await session.executeAsync(PREPARE, kind, bytes);
        // The kernel's peak starts again from what the process holds now.
        writeFileSync(`/proc/${pid}/clear_refs`, "5");
        const before = statusKib(pid, "VmRSS");
        received = 0;
        await session.execute(RUN, kind, channel, bytes, base);
        const { ms, outcome } = await waitFor(
          "the call's outcome",
          () => session.execute("return window.__benchRun;"),
          { timeout: 30 * 60 * 1000, interval: 500 },
        );
        const peak = statusKib(pid, "VmHWM") - before;
        const row = {
          mb,
          channel,
          kind,
          peak_mb: Math.round((peak * 1024) / MB),
          times_size: Number(((peak * 1024) / bytes).toFixed(2)),
          ms: Math.round(ms),
          outcome,
          ...(kind === "put" ? { service_received: received } : {}),
        };
        console.log(JSON.stringify(row));
        if (!run.alive()) throw new Error("the program ended");
        await session.end();
        await run.stop();
      }
    }
  }
} finally {
  await harness.stop();
  server.closeAllConnections();
  server.close();
}
