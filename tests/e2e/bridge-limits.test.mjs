// What the page can send the native side cannot take it down or make it
// hoard: values nested too deep are refused on both channels, calls with a
// wrong key keep nothing, cost nothing of what they carry and write a
// bounded number of lines, and raw bytes are read by the engine itself.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { Harness } from "./lib/harness.mjs";
import { invoke } from "./lib/native-bridge.mjs";
import { waitFor } from "./lib/poll.mjs";

let harness;
let run;
let session;

before(async () => {
  harness = await Harness.start(import.meta.url);
  ({ run, session } = await harness.open());
  await waitFor("the page to load", () => session.execute("return document.readyState === 'complete';"));
});

after(() => harness?.stop());

// The program's resident memory in KiB.
function residentKiB() {
  const status = readFileSync(`/proc/${run.pid()}/status`, "utf8");
  return Number(/^VmRSS:\s+(\d+)/m.exec(status)[1]);
}

// Registers a page listener for `event` that records what reaches it.
async function listenInPage(event) {
  return session.executeAsync(
    `const [event, done] = arguments;
     window.__e2eEvents = window.__e2eEvents || [];
     const handler = 900000 + Math.floor(Math.random() * 1000);
     window.addEventListener("vantrel-ipc-event", (e) => {
       if (e.detail.handler === handler) window.__e2eEvents.push(e.detail.message.payload);
     });
     fetch("ipc://localhost/" + encodeURIComponent("plugin:event|listen"), {
       method: "POST",
       headers: { "Content-Type": "application/json", "Vantrel-Bridge-Key": window.__vantrelIpc.key },
       body: JSON.stringify({ event, target: { kind: "Any" }, handler }),
     }).then((r) => r.text()).then(done, (error) => done(String(error)));`,
    event,
  );
}

test("an event payload nested 50,000 deep is refused on both channels and the program lives on", async () => {
  const event = `e2e-deep-${Date.now()}`;
  assert.match(await listenInPage(event), /^\d+$/);
  const refusal = "JSON nested deeper than 512 levels is not accepted in the command's arguments";
  for (const channel of ["fetch", "message"]) {
    for (const command of ["plugin:event|emit", "plugin:event|emit_to"]) {
      const answer = await session.executeAsync(
        `const [command, event, channel, done] = arguments;
         const deep = "[".repeat(50000) + "]".repeat(50000);
         const json = command.endsWith("emit_to")
           ? '{"target":{"kind":"Any"},"event":' + JSON.stringify(event) + ',"payload":' + deep + "}"
           : '{"event":' + JSON.stringify(event) + ',"payload":' + deep + "}";
         const key = window.__vantrelIpc.key;
         const call = channel === "message"
           ? window.webkit.messageHandlers.vantrelIpc
               .postMessage({ cmd: command, key, headers: {}, json })
               .then((reply) => reply.ok ? "answered" : reply.error)
           : fetch("ipc://localhost/" + encodeURIComponent(command), {
               method: "POST", body: json,
               headers: { "Content-Type": "application/json", "Vantrel-Bridge-Key": key },
             }).then((r) => r.text());
         call.then(done, (error) => done("failed: " + String(error)));`,
        command,
        event,
        channel,
      );
      assert.equal(answer, refusal, `${command} over ${channel}`);
    }
  }
  // Deep elsewhere in a script message: the message is malformed and dropped.
  // (Far deeper, WebKit does not deliver the message at all.)
  const envelope = await session.executeAsync(
    `const done = arguments[0];
     let deep = [];
     for (let i = 0; i < 2000; i += 1) deep = [deep];
     window.webkit.messageHandlers.vantrelIpc
       .postMessage({ cmd: "plugin:app|version", key: window.__vantrelIpc.key, headers: {}, json: "{}", extra: deep })
       .then((reply) => done(reply ?? "nothing"), (error) => done("failed: " + String(error)));`,
  );
  assert.equal(envelope, "nothing");
  assert.ok(run.alive(), "the program ended");
  // A payload within the limit still reaches the listener.
  const nested = JSON.parse("[".repeat(400) + "]".repeat(400));
  assert.deepEqual(await invoke(session, "plugin:event|emit", { event, payload: nested }, { channel: "message" }),
    { ok: true, value: null });
  const arrived = await waitFor("the event to arrive", () =>
    session.execute("return (window.__e2eEvents || []).length > 0 ? JSON.stringify(window.__e2eEvents[0]) : null;"));
  assert.equal(arrived, JSON.stringify(nested));
});

test("calls with a wrong key keep no memory and write few lines", async () => {
  // Fires `count` calls with a wrong key over one channel and waits until
  // every one has come back.
  const flood = (channel, count) =>
    session.executeAsync(
      `const [channel, count, done] = arguments;
       const key = window.__vantrelIpc.key + "0";
       const one = () => channel === "message"
         ? window.webkit.messageHandlers.vantrelIpc.postMessage({ cmd: "plugin:app|version", key, headers: {}, json: "{}" })
         : fetch("ipc://localhost/plugin%3Aapp%7Cversion", {
             method: "POST", body: "{}",
             headers: { "Content-Type": "application/json", "Vantrel-Bridge-Key": key },
           });
       let served = 0;
       const calls = [];
       for (let i = 0; i < count; i += 1) {
         calls.push(one().then((reply) => { if (reply && (reply.ok || reply.status === 200)) served += 1; }, () => {}));
       }
       Promise.all(calls).then(() => done({ served }));`,
      channel,
      count,
    );
  const linesBefore = (run.stderr().match(/wrong bridge key/g) ?? []).length;
  // A first round settles the allocator's and WebKit's pools (the message
  // channel's first thousands of calls grow the program by about 4 MB once).
  for (const channel of ["fetch", "message"]) assert.deepEqual(await flood(channel, 3000), { served: 0 });
  const before = residentKiB();
  for (const channel of ["fetch", "message"]) assert.deepEqual(await flood(channel, 3000), { served: 0 });
  const grown = residentKiB() - before;
  // Held unanswered until the next page load, these 6,000 calls kept about
  // 42 MB (7 KB each); failed at once, the program stays within a few MB of noise.
  assert.ok(grown < 6 * 1024, `the program grew by ${grown} KiB over 6,000 refused calls`);
  const lines = (run.stderr().match(/wrong bridge key/g) ?? []).length - linesBefore;
  assert.ok(lines <= 2, `${lines} lines for 12,000 refused calls`);
  assert.match(run.stderr(), /command bridge: dropped a call with a wrong bridge key/);
  // The page's own calls are still served.
  assert.deepEqual(await invoke(session, "plugin:app|version"), { ok: true, value: "1.0.10" });
});

// The program's processor time so far, in ms (all its threads; the kernel
// counts in ticks of 10 ms).
function cpuMs() {
  const stat = readFileSync(`/proc/${run.pid()}/stat`, "utf8");
  const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
  return (Number(fields[11]) + Number(fields[12])) * 10;
}

test("a script message with a wrong key costs the native side nothing of what it carries", async () => {
  // One message whose raw bytes are 32 Mi characters, each two bytes in the
  // engine's UTF-8; resolves with what came back and the processor time the
  // program spent meanwhile.
  const post = async (keySuffix) => {
    const before = cpuMs();
    const reply = await session.executeAsync(
      `const [suffix, done] = arguments;
       const bytes = "\\u00e4".repeat(32 * 1024 * 1024);
       window.webkit.messageHandlers.vantrelIpc
         .postMessage({ cmd: "plugin:app|version", key: window.__vantrelIpc.key + suffix, headers: {}, bytes })
         .then((reply) => done(reply ? (reply.ok ? JSON.parse(reply.json) : reply.error) : "nothing"),
               (error) => done("failed: " + String(error)));`,
      keySuffix,
    );
    return { reply, ms: cpuMs() - before };
  };
  const read = [];
  const dropped = [];
  for (let round = 0; round < 3; round += 1) {
    const served = await post("");
    assert.equal(served.reply, "1.0.10");
    read.push(served.ms);
    const refused = await post("0");
    assert.equal(refused.reply, "nothing");
    dropped.push(refused.ms);
  }
  // Dropped on the key, a message costs only what WebKit spends to hand it
  // over (about 0.7 s here); read, its bytes cost as much again or more.
  // Read before the key was checked, both cost the same.
  const [readMs, droppedMs] = [Math.min(...read), Math.min(...dropped)];
  assert.ok(droppedMs < readMs * 0.7, `dropped: ${dropped.join(", ")} ms; read: ${read.join(", ")} ms`);
  assert.ok(run.alive());
});

test("a page that replaces the strings' methods still saves its bytes exactly", async () => {
  const path = join(harness.home, "Grüße.txt");
  // Long enough to be more than one piece of any reading in pieces.
  const text = "Grüße aus der Werkstatt ✓ 0123456789\n".repeat(2000);
  const reply = await session.executeAsync(
    `const [path, text, done] = arguments;
     const saved = { substring: String.prototype.substring, slice: String.prototype.slice,
                     substr: String.prototype.substr, charCodeAt: String.prototype.charCodeAt };
     const wrong = function () { return "x"; };
     Object.assign(String.prototype, { substring: wrong, slice: wrong, substr: wrong, charCodeAt: () => 120 });
     const encoded = new TextEncoder().encode(text);
     let bytes = "";
     for (let i = 0; i < encoded.length; i += 4096) bytes += String.fromCharCode(...encoded.subarray(i, i + 4096));
     window.webkit.messageHandlers.vantrelIpc
       .postMessage({ cmd: "plugin:fs|write_text_file", key: window.__vantrelIpc.key,
                      headers: { path: encodeURIComponent(path), options: "{}" }, bytes })
       .then((reply) => done(reply ?? "nothing"), (error) => done("failed: " + String(error)))
       .finally(() => Object.assign(String.prototype, saved));`,
    path,
    text,
  );
  assert.equal(reply.ok, true, JSON.stringify(reply));
  assert.equal(readFileSync(path, "utf8"), text);
});
