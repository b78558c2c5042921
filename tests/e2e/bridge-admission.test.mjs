// A call is admitted on its key, its name and the grant before anything it
// carries is read; what it carries is bounded and taken whole or refused, on
// both channels; large request bodies travel as bytes; one emit puts a
// bounded amount into the page.
import assert from "node:assert/strict";
import { createServer } from "node:http";
import { readdirSync, readFileSync, writeFileSync } from "node:fs";
import { after, before, test } from "node:test";
import { Harness } from "./lib/harness.mjs";
import { invoke } from "./lib/native-bridge.mjs";
import { waitFor } from "./lib/poll.mjs";

let harness;
let run;
let session;
let server;
let base;
// What the service received of each PUT, in order.
const puts = [];

before(async () => {
  server = createServer((req, res) => {
    const parts = [];
    req.on("data", (part) => parts.push(part));
    req.on("end", () => {
      if (req.method === "PUT") puts.push(Buffer.concat(parts));
      res.writeHead(200, { "Content-Type": "application/json" }).end("{}");
    });
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  base = `http://127.0.0.1:${server.address().port}`;
  harness = await Harness.start(import.meta.url);
  ({ run, session } = await harness.open());
  await waitFor("the page to load", () => session.execute("return document.readyState === 'complete';"));
});

after(async () => {
  await harness?.stop();
  server?.closeAllConnections();
  server?.close();
});

// In the page: one call over either channel as docs/bridge.md has it, with
// the pieces of the call given as script expressions (so that texts no
// WebDriver argument can carry, lone surrogates, are made in the page).
// `S` is a lone surrogate. Resolves with "ok: <answer>", "refused: <text>"
// or "not served: <why>".
function rawCall(session, channel, { cmd, key = "window.__vantrelIpc.key", headers = "{}", json = "'{}'", bytes }) {
  return session.executeAsync(
    `const [channel, done] = arguments;
     const S = String.fromCharCode(0xd800);
     const cmd = ${cmd}, key = ${key}, headers = ${headers}, json = ${json};
     const bytes = ${bytes ?? "undefined"};
     (async () => {
       if (channel === "message") {
         const message = bytes === undefined ? { cmd, key, headers, json } : { cmd, key, headers, bytes };
         const reply = await window.webkit.messageHandlers.vantrelIpc.postMessage(message);
         if (!reply) return "not served: dropped";
         return reply.ok ? "ok: " + (reply.json ?? reply.text ?? "") : "refused: " + reply.error;
       }
       let response;
       try {
         response = await fetch("ipc://localhost/" + encodeURIComponent(cmd), { method: "POST",
           body: bytes === undefined ? json : Uint8Array.from(bytes, (c) => c.charCodeAt(0)),
           headers: { ...headers, "Content-Type": bytes === undefined ? "application/json" : "application/octet-stream",
                      "Vantrel-Bridge-Key": key } });
       } catch (error) {
         return "not served: " + String(error);
       }
       const text = await response.text();
       return response.ok ? "ok: " + text : "refused: " + text;
     })().then(done, (error) => done("not served: " + String(error)));`,
    channel,
  );
}

// The program's peak resident size above what it holds now, in bytes, over `action`.
async function peakGrowth(action) {
  writeFileSync(`/proc/${run.pid()}/clear_refs`, "5");
  const field = (name) =>
    Number(new RegExp(`^${name}:\\s+(\\d+) kB`, "m").exec(readFileSync(`/proc/${run.pid()}/status`, "utf8"))[1]) * 1024;
  const before = field("VmRSS");
  const result = await action();
  return { result, grown: field("VmHWM") - before };
}

const MiB = 1024 * 1024;

test("a call is admitted before its arguments are read, and arguments past their bound are refused unread", async () => {
  // JSON of many small numbers, the costliest kind to parse: 24 MiB.
  await session.execute(`window.__bigJson = '{"data":[' + "48,".repeat(8 * 1024 * 1024 - 1) + '48]}';`);
  const size = 24 * MiB;
  for (const channel of ["message", "fetch"]) {
    // What WebKit itself costs to hand such a call over: one with a wrong
    // key, of which nothing is read.
    const reference = await peakGrowth(() =>
      rawCall(session, channel, { cmd: "'plugin:app|version'", key: "window.__vantrelIpc.key + '0'", json: "window.__bigJson" }));
    assert.match(reference.result, /^not served/);
    for (const [what, cmd, answer] of [
      ["refused by the grant", "plugin:fs|remove", "refused: Command plugin:fs|remove not allowed by ACL"],
      ["past the bound", "plugin:app|version",
        "refused: JSON arguments longer than 16777216 bytes are not accepted (large data travels as raw arguments)"],
    ]) {
      const call = await peakGrowth(() => rawCall(session, channel, { cmd: JSON.stringify(cmd), json: "window.__bigJson" }));
      assert.equal(call.result, answer, `${what} over ${channel}`);
      // Parsed, these arguments cost the program about 10 times their size.
      assert.ok(call.grown < reference.grown + size,
        `${what} over ${channel}: grew by ${Math.round(call.grown / MiB)} MiB, the reference by ` +
        `${Math.round(reference.grown / MiB)} MiB`);
    }
    // The next call is served as ever.
    assert.equal(await rawCall(session, channel, { cmd: "'plugin:app|version'" }), 'ok: "1.0.10"');
  }
  await session.execute("delete window.__bigJson;");
  assert.ok(run.alive());
});

test("texts with a lone surrogate are refused whole on both channels, never cut", async () => {
  const file = (name) => `encodeURIComponent(${JSON.stringify(harness.home + "/")} + ${name})`;
  const cases = [
    { field: "command name", cmd: "'plugin:app|version' + S + 'garbage'" },
    { field: "key", cmd: "'plugin:app|version'", key: "window.__vantrelIpc.key + S + 'junk'" },
    { field: "JSON arguments", cmd: "'plugin:app|version'", json: "'{}' + S + 'junk'" },
    {
      field: "path",
      cmd: "'plugin:fs|write_text_file'",
      // Not percent-encoded, so the surrogate reaches the native side as it is.
      headers: `{ path: ${JSON.stringify(harness.home + "/pre")} + S + "post.txt", options: "{}" }`,
      bytes: "'text'",
    },
    {
      field: "options",
      cmd: "'plugin:fs|write_text_file'",
      headers: `{ path: ${file("'options.txt'")}, options: '{}' + S + '{"append":true}' }`,
      bytes: "'text'",
    },
  ];
  for (const channel of ["message", "fetch"]) {
    for (const c of cases) {
      const outcome = await rawCall(session, channel, c);
      assert.doesNotMatch(outcome, /^ok/, `${c.field} over ${channel}: ${outcome}`);
      if (channel === "message" && c.field !== "key") {
        assert.match(outcome, /^refused: .*is not well-formed UTF-16 text/, `${c.field}: ${outcome}`);
      }
    }
  }
  // Nothing was written, neither under the cut name nor under another.
  assert.deepEqual(readdirSync(harness.home).filter((name) => /pre|options/.test(name)), []);
  // A whole text is taken as ever.
  assert.equal(await rawCall(session, "message", {
    cmd: "'plugin:fs|write_text_file'",
    headers: `{ path: ${file("'options.txt'")}, options: "{}" }`,
    bytes: "'text'",
  }), "ok: null");
  assert.equal(readFileSync(`${harness.home}/options.txt`, "utf8"), "text");
});

test("a request body travels as bytes and reaches the service exactly, on both channels", async () => {
  puts.length = 0;
  // A saved chat of 8 MiB with text of every kind.
  const outcome = await session.executeAsync(
    `const [base, done] = arguments;
     const key = window.__vantrelIpc.key;
     const text = JSON.stringify({ title: "Grüße ✓", messages: [{ role: "user",
       content: "Wort für Wort 😀 \\u0000 ".repeat(400000).slice(0, 8 * 1024 * 1024 / 2) }] });
     const body = new TextEncoder().encode(text);
     const config = encodeURIComponent(JSON.stringify({ method: "PUT", url: base + "/chats/a",
       headers: [["Content-Type", "application/json"]] }));
     let bytes = "";
     for (let i = 0; i < body.length; i += 8192) bytes += String.fromCharCode.apply(null, body.subarray(i, i + 8192));
     const viaMessage = (cmd, message) =>
       window.webkit.messageHandlers.vantrelIpc.postMessage({ cmd, key, headers: {}, ...message })
         .then((reply) => (reply.ok ? JSON.parse(reply.json) : Promise.reject(reply.error)));
     const viaFetch = async (cmd, init) => {
       const response = await fetch("ipc://localhost/" + encodeURIComponent(cmd), { method: "POST", ...init,
         headers: { "Vantrel-Bridge-Key": key, ...init.headers } });
       const answer = await response.text();
       return response.ok ? JSON.parse(answer) : Promise.reject(answer);
     };
     const send = async (call, rid) => {
       const head = await call("plugin:http|fetch_send", rid);
       return head.status;
     };
     (async () => {
       const first = await viaMessage("plugin:http|fetch", { headers: { clientConfig: config }, bytes });
       const firstStatus = await send((cmd, rid) => viaMessage(cmd, { json: JSON.stringify({ rid }) }), first);
       const second = await viaFetch("plugin:http|fetch", { body,
         headers: { "Content-Type": "application/octet-stream", clientConfig: config } });
       const secondStatus = await send((cmd, rid) => viaFetch(cmd, { body: JSON.stringify({ rid }),
         headers: { "Content-Type": "application/json" } }), second);
       // The old form, one number per byte in the JSON, is refused.
       const old = await viaMessage("plugin:http|fetch", { json: JSON.stringify({ clientConfig: {
         method: "PUT", url: base + "/chats/a", headers: [], data: [123, 125] } }) }).catch(String);
       return { statuses: [firstStatus, secondStatus], old, length: body.length, text };
     })().then(done, (error) => done({ failed: String(error) }));`,
    base,
  );
  assert.equal(outcome.failed, undefined, outcome.failed);
  assert.deepEqual(outcome.statuses, [200, 200]);
  assert.equal(outcome.old, "invalid args `clientConfig.data` for command `fetch`: expected null: the body travels as raw bytes");
  assert.equal(puts.length, 2);
  for (const received of puts) {
    assert.equal(received.length, outcome.length);
    assert.equal(received.toString("utf8"), outcome.text);
  }
});

test("one emit puts a bounded amount into the page, refused whole beyond it", async () => {
  const event = `e2e-fanout-${Date.now()}`;
  // 80 listeners of the same page and a payload of 256 KiB: 20 MiB at once.
  const listened = await session.executeAsync(
    `const [event, done] = arguments;
     window.__e2eFanout = 0;
     const handler = 800000;
     window.addEventListener("vantrel-ipc-event", (e) => { if (e.detail.handler === handler) window.__e2eFanout += 1; });
     const key = window.__vantrelIpc.key;
     const listen = () => window.webkit.messageHandlers.vantrelIpc.postMessage({ cmd: "plugin:event|listen", key,
       headers: {}, json: JSON.stringify({ event, target: { kind: "Any" }, handler }) });
     Promise.all(Array.from({ length: 80 }, listen)).then((replies) => done(replies.every((r) => r.ok)));`,
    event,
  );
  assert.equal(listened, true);
  const payload = "x".repeat(256 * 1024);
  const refused = await invoke(session, "plugin:event|emit", { event, payload }, { channel: "message" });
  assert.deepEqual(refused, {
    ok: false,
    failure: `the event \`${event}\` is not sent: 262146 bytes of payload to 80 listeners are more than 16777216 bytes at once`,
  });
  // Within the bound every listener hears it, and none heard the refused one.
  assert.deepEqual(await invoke(session, "plugin:event|emit", { event, payload: "small" }), { ok: true, value: null });
  const heard = await waitFor("every listener to hear the small event", async () => {
    const count = await session.execute("return window.__e2eFanout;");
    return count >= 80 ? count : null;
  });
  assert.equal(heard, 80);
});

test("a reload during a large call leaves the program serving the new page on both channels", async () => {
  puts.length = 0;
  // A large save on each channel, and the page loaded again while they travel.
  await session.execute(
    `const key = window.__vantrelIpc.key;
     const body = "x".repeat(64 * 1024 * 1024);
     const config = encodeURIComponent(JSON.stringify({ method: "PUT", url: ${JSON.stringify(base)} + "/chats/b", headers: [] }));
     window.webkit.messageHandlers.vantrelIpc.postMessage({ cmd: "plugin:http|fetch", key, headers: { clientConfig: config },
       bytes: body }).catch(() => undefined);
     fetch("ipc://localhost/plugin%3Ahttp%7Cfetch", { method: "POST", body,
       headers: { "Content-Type": "application/octet-stream", clientConfig: config, "Vantrel-Bridge-Key": key } })
       .catch(() => undefined);
     location.reload();`,
  );
  await waitFor("the page to load again", () =>
    session.execute("return document.readyState === 'complete' && !!window.__vantrelIpc;"));
  for (const channel of ["message", "fetch"]) {
    assert.deepEqual(await invoke(session, "plugin:app|version", {}, { channel }), { ok: true, value: "1.0.10" });
  }
  // The new page's next save goes through whole.
  puts.length = 0;
  const status = await session.executeAsync(
    `const [base, done] = arguments;
     const key = window.__vantrelIpc.key;
     const config = encodeURIComponent(JSON.stringify({ method: "PUT", url: base + "/chats/c", headers: [] }));
     const call = (cmd, message) => window.webkit.messageHandlers.vantrelIpc
       .postMessage({ cmd, key, headers: {}, ...message })
       .then((reply) => (reply.ok ? JSON.parse(reply.json) : Promise.reject(reply.error)));
     call("plugin:http|fetch", { headers: { clientConfig: config }, bytes: "y".repeat(1024 * 1024) })
       .then((rid) => call("plugin:http|fetch_send", { json: JSON.stringify({ rid }) }))
       .then((head) => done(head.status), (error) => done(String(error)));`,
    base,
  );
  assert.equal(status, 200);
  const saved = await waitFor("the save after the reload", () => puts.find((body) => body.length === 1024 * 1024));
  assert.equal(saved.toString(), "y".repeat(1024 * 1024));
  assert.ok(run.alive());
});
