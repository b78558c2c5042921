// The bridge key is the page's secret: a call without the right one is not
// served (it fails as a call that no bridge serves does, with nothing of the
// command's answer), and the program does not write either key anywhere.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { Harness } from "./lib/harness.mjs";
import { bridgeKey, callBridge } from "./lib/page.mjs";
import { waitFor } from "./lib/poll.mjs";

let harness;
let run;
let session;

before(async () => {
  harness = await Harness.start(import.meta.url);
  ({ run, session } = await harness.open());
  await waitFor("the page to load", () => session.execute("return document.readyState === 'complete';"), { timeout: 60000 });
});

after(() => harness?.stop());

test("a call with a wrong bridge key is not served and the keys stay secret", async () => {
  const key = await bridgeKey(session);
  assert.match(key, /^\S{16,}$/);
  const args = { event: "e2e-ping", payload: null };
  const flipped = (key[0] === "a" ? "b" : "a") + key.slice(1);
  for (const [name, wrong] of [
    ["another key of the same length", flipped],
    ["the key without its last character", key.slice(0, -1)],
    ["the key with one character more", `${key}0`],
    ["an empty key", ""],
  ]) {
    const refused = await callBridge(session, "plugin:event|emit", args, { key: wrong, wait: 5000 });
    assert.equal(refused.answered, true, name);
    assert.match(refused.transport ?? "", /^TypeError/, name);
  }
  // The same call with the right key is answered, so the failure above is the refusal.
  const answered = await callBridge(session, "plugin:event|emit", args);
  assert.equal(answered.status, 200);
  const output = run.stdout() + run.stderr();
  assert.match(output, /wrong bridge key/);
  assert.ok(!output.includes(key), "the page's key was written out");
  assert.ok(!output.includes(flipped), "the wrong key was written out");
});

test("over the script-message channel a wrong key is not served either", async () => {
  const key = await bridgeKey(session);
  const post = (withKey) =>
    session.executeAsync(
      `const [key, done] = arguments;
       const channel = window.webkit.messageHandlers.vantrelIpc;
       const timer = setTimeout(() => done({ answered: false }), 5000);
       channel.postMessage({ cmd: "plugin:app|version", key, headers: {}, json: "{}" })
         .then((reply) => { clearTimeout(timer); done({ answered: true, reply: reply ?? "nothing" }); });`,
      withKey,
    );
  // Nobody replied: WebKit answers with undefined, which carries no answer of the command.
  assert.deepEqual(await post(`${key}0`), { answered: true, reply: "nothing" });
  assert.deepEqual(await post(""), { answered: true, reply: "nothing" });
  const answered = await post(key);
  assert.equal(answered.answered, true);
  assert.equal(answered.reply.ok, true);
  assert.equal(JSON.parse(answered.reply.json), "1.0.10");
});
