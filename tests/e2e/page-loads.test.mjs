// A page loaded again starts fresh: what the HTTP bridge held for the page
// before (requests, streaming answers, unread bodies) is cancelled and
// released with its load, its request numbers mean nothing to the new page,
// and however often the page is reloaded or its web process ends, the next
// page reaches the local API.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { StandInApi } from "./lib/api.mjs";
import { Harness } from "./lib/harness.mjs";
import { waitFor } from "./lib/poll.mjs";
import { killWebProcesses } from "./lib/web-process.mjs";

let harness;
let run;
let session;
let api;
let openStreams = 0;

// The key of the document on show; null while none can answer.
async function currentKey() {
  try {
    return await session.execute("return document.readyState !== 'loading' && window.__vantrelIpc ? window.__vantrelIpc.key : null;");
  } catch {
    return null; // between two documents
  }
}

// Reloads the page and waits for the new document's key.
async function reload() {
  const before = await waitFor("a page to reload", currentKey);
  await session.execute("location.reload();");
  return waitFor("the page loaded again", async () => {
    const key = await currentKey();
    return key !== null && key !== before ? key : null;
  }, { timeout: 60000 });
}

// Runs `body` in the page as an async function with `invoke(command, args)`
// at hand (rejects with the failure text). Resolves with its result, or
// {rejected: text}.
function inPage(body, ...args) {
  return session.executeAsync(
    `const done = arguments[arguments.length - 1];
     const args = Array.prototype.slice.call(arguments, 0, -1);
     const key = window.__vantrelIpc.key;
     async function invoke(command, payload) {
       const response = await fetch("ipc://localhost/" + encodeURIComponent(command), {
         method: "POST", body: JSON.stringify(payload),
         headers: { "Content-Type": "application/json", "Vantrel-Bridge-Key": key },
       });
       if (response.status !== 200) throw await response.text();
       const type = response.headers.get("Content-Type") || "";
       return type.startsWith("application/octet-stream") ? new Uint8Array(await response.arrayBuffer()) : response.json();
     }
     const create = (url) => invoke("plugin:http|fetch",
       { clientConfig: { method: "GET", url, headers: [], data: null } });
     (async () => { ${body} })().then(done, (error) => done({ rejected: String(error) }));`,
    ...args,
  );
}

const statusAsked = (since) => api.requests.slice(since).some((request) => request.path === "/status");

before(async () => {
  harness = await Harness.start(import.meta.url);
  api = await new StandInApi().start();
  // An answer that streams and never ends, as a chat answer does while it comes.
  api.pattern("GET", /^\/e2e\/stream$/, (request, res) => {
    openStreams += 1;
    res.on("close", () => { openStreams -= 1; });
    res.writeHead(200, { "Content-Type": "text/event-stream" });
    res.write("data: {\"token\":\"Hallo\"}\n\n");
  });
  for (const path of ["/e2e/small", "/e2e/old"]) {
    api.route("GET", path, () => ({ headers: { "Content-Type": "text/plain" }, body: "klein" }));
  }
  ({ run, session } = await harness.open());
  await waitFor("the first page", currentKey, { timeout: 60000 });
  await session.execute(`localStorage.setItem("vantrel-workstation.api-port", arguments[0]);`, String(api.port));
  await reload();
  await waitFor("the page to ask the stand-in", () => statusAsked(0), { timeout: 60000 });
});

after(async () => {
  await harness?.stop();
  await api?.stop();
});

test("70 reloads while answers stream, then the page's requests still go through", async () => {
  for (let round = 0; round < 70; round += 1) {
    // Each load starts a streaming answer and reads its first piece.
    const started = await inPage(
      `const rid = await create(args[0]);
       const head = await invoke("plugin:http|fetch_send", { rid });
       const piece = await invoke("plugin:http|fetch_read_body", { rid: head.rid });
       return { status: head.status, bytes: piece.length };`,
      `${api.url}/e2e/stream`,
    );
    assert.equal(started.status, 200, `round ${round}: ${JSON.stringify(started)}`);
    assert.ok(started.bytes > 1, `round ${round}`);
    await reload();
  }
  // The streams of the pages that went were cancelled: only this page's own are left.
  await waitFor("the old pages' streams to be closed", () => openStreams === 0);
  const since = api.requests.length;
  assert.deepEqual(
    await inPage(
      `const head = await invoke("plugin:http|fetch_send", { rid: await create(args[0]) });
       const piece = await invoke("plugin:http|fetch_read_body", { rid: head.rid });
       return { status: head.status, text: new TextDecoder().decode(piece.subarray(0, piece.length - 1)) };`,
      `${api.url}/e2e/small`,
    ),
    { status: 200, text: "klein" },
  );
  await reload();
  await waitFor("the reloaded page to ask for the status", () => statusAsked(since), { timeout: 60000 });
});

test("a request number of the page before is unknown to the page loaded after it", async () => {
  const old = await inPage("return { unsent: await create(args[0]) };", `${api.url}/e2e/old`);
  assert.equal(typeof old.unsent, "number", JSON.stringify(old));
  await reload();
  const unknown = `request ${old.unsent} is unknown or already used up`;
  for (const command of ["plugin:http|fetch_send", "plugin:http|fetch_cancel"]) {
    assert.deepEqual(await inPage(`return await invoke(args[0], { rid: args[1] });`, command, old.unsent),
      { rejected: unknown }, command);
  }
  // A fresh request of this page has a number of its own and goes through.
  const fresh = await inPage(
    `const rid = await create(args[0]);
     return { rid, status: (await invoke("plugin:http|fetch_send", { rid })).status };`,
    `${api.url}/e2e/small`);
  assert.equal(fresh.status, 200);
  assert.notEqual(fresh.rid, old.unsent);
  assert.ok(!api.requests.some((r) => r.path === "/e2e/old"), "the old page's request was sent");
});

// WebDriver gives its session up when the page's process ends, so this test
// comes last; the page loaded again is seen through what it asks of the
// stand-in API.
test("a web process that ends with 64 unread bodies: the page loaded again reaches the local API", async () => {
  const filled = await inPage(
    `for (let held = 0; ; held += 1) {
       let rid;
       try {
         rid = await create(args[0]);
         await invoke("plugin:http|fetch_send", { rid });
       } catch (refusal) {
         return { held, refusal: String(refusal) };
       }
     }`,
    `${api.url}/e2e/small`,
  );
  assert.match(filled.refusal, /^too many HTTP response bodies are still unread \(64\)/, JSON.stringify(filled));
  const since = api.requests.length;
  assert.ok(killWebProcesses(run.pid()) > 0, "the program has a web process");
  await waitFor("the end to be reported", () => run.stderr().includes("ended (it crashed or was killed); loading it again"));
  await waitFor("the page loaded again to ask the stand-in for the status", () => statusAsked(since), { timeout: 60000 });
  assert.ok(run.alive());
});
