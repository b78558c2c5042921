// The command bridge's admission as the real page meets it: the framework's
// commands tested against the grant, the program's own commands passed
// untested from its own page, and every call from a page of another origin
// refused, over both of the bridge's channels.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { StandInApi } from "./lib/api.mjs";
import { Harness } from "./lib/harness.mjs";
import { invoke, navigate } from "./lib/native-bridge.mjs";
import { waitFor } from "./lib/poll.mjs";

const PAGE = "vantrel://localhost/index.html";
const acl = (command) => ({ ok: false, failure: `Command ${command} not allowed by ACL` });

let harness;
let api;
let session;

const loaded = () => waitFor("the page to load", () => session.execute("return document.readyState === 'complete';"), { timeout: 60000 });

before(async () => {
  harness = await Harness.start(import.meta.url);
  api = await new StandInApi().start();
  api.route("GET", "/remote.html", () => ({
    headers: { "Content-Type": "text/html; charset=utf-8" },
    body: "<!doctype html><title>Fremde Seite</title><p>remote</p>",
  }));
  // The window shows no page of another origin; the test build lets it show the stand-in's.
  ({ session } = await harness.open({ env: { VANTREL_TEST_FOREIGN_ORIGIN: api.url } }));
  await loaded();
});

after(async () => {
  await harness?.stop();
  await api?.stop();
});

describe("from the program's own page", () => {
  test("framework commands are admitted only when granted", async () => {
    for (const [command, args, answer] of [
      ["plugin:app|version", {}, { ok: true, value: "1.0.10" }],
      ["plugin:fs|remove", { path: `${harness.home}/notizen.md` }, acl("plugin:fs|remove")],
      ["plugin:window|set_size", { label: "main", value: { type: "Logical", data: { width: 10, height: 10 } } },
        acl("plugin:window|set_size")],
      ["plugin:window|close", { label: "main" }, acl("plugin:window|close")],
      ["plugin:shell|open", { path: "https://example.com/" }, acl("plugin:shell|open")],
      // Granted, but no extension of that name answers it: the command name alone.
      ["plugin:path|basename", { path: "/a/b" }, { ok: false, failure: "Command basename not found" }],
    ]) {
      assert.deepEqual(await invoke(session, command, args), answer, command);
    }
  });

  test("plugin:event|unlisten is granted although the page never calls it", async () => {
    const listened = await invoke(session, "plugin:event|listen",
      { event: "e2e-permissions", target: { kind: "Any" }, handler: 990001 });
    assert.equal(listened.ok, true, JSON.stringify(listened));
    assert.deepEqual(await invoke(session, "plugin:event|unlisten", { event: "e2e-permissions", eventId: listened.value }),
      { ok: true, value: null });
  });
});

describe("from a page of another origin", () => {
  test("every command is refused with the ACL text and nothing runs", async () => {
    // The view is driven to a page of the stand-in server on the loopback
    // address; the bridge then sees its origin, over fetch and over the
    // message channel alike.
    await navigate(session, `${api.url}/remote.html`);
    await loaded();
    assert.equal(await session.url(), `${api.url}/remote.html`);
    harness.fakes.clearCalls();
    for (const channel of ["fetch", "message"]) {
      for (const [command, args] of [
        ["get_background_mode", {}],
        ["execute_privileged_service", { action: "stop", unit: "vantrel.service" }],
        ["open_external_url", { url: "https://example.com/" }],
        ["plugin:app|version", {}],
        ["plugin:event|listen", { event: "workstation-status-refresh", target: { kind: "Any" }, handler: 1 }],
      ]) {
        assert.deepEqual(await invoke(session, command, args, { channel }), acl(command), `${command} over ${channel}`);
      }
    }
    assert.deepEqual(harness.fakes.calls(), []);
  });

  test("the program's own page is served again after it", async () => {
    await navigate(session, PAGE);
    await loaded();
    for (const channel of ["fetch", "message"]) {
      assert.deepEqual(await invoke(session, "plugin:app|version", {}, { channel }), { ok: true, value: "1.0.10" }, channel);
    }
  });
});
