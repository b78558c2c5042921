// The running program as the user meets it: the window, closing to the tray,
// and the six tray entries with what they deliver to the page. One program
// start serves every test; each test brings the window into the state it
// needs first.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { HELPER } from "./lib/fakes.mjs";
import { Harness, WINDOW_TITLE as TITLE } from "./lib/harness.mjs";
import { colourCount, decodePng } from "./lib/png.mjs";
import { callBridge, recordEvents, recordedEvents } from "./lib/page.mjs";
import { waitFor } from "./lib/poll.mjs";
import { TrayMenu } from "./lib/tray.mjs";
import { requestClose, windowInfo } from "./lib/window.mjs";

const EVENTS = [
  "workstation-status-refresh",
  "workstation-background-mode-changed",
  "workstation-shutdown-requested",
  "workstation-tray-error",
];

let harness;
let run;
let session;
let tray;

const visible = () => waitFor("the window to be shown", async () => (await windowInfo(TITLE)).viewable);

async function hidden() {
  if ((await windowInfo(TITLE)).viewable) await requestClose(TITLE);
  await waitFor("the window to be hidden", async () => !(await windowInfo(TITLE)).viewable);
}

const checked = async () => (await tray.entry("Hintergrundmodus")).toggleState === 1;

async function eventNamed(name) {
  return waitFor(`the page to receive ${name}`, async () =>
    (await recordedEvents(session)).find((e) => e.event === name));
}

before(async () => {
  harness = await Harness.start(import.meta.url);
  // CPU weight 10 is background mode: the check item starts checked.
  harness.fakes.answer("systemctl", "show vantrel.service --property=CPUWeight --value", { stdout: "10\n" });
  ({ run, session } = await harness.open());
  tray = await TrayMenu.of(run.pid());
  await waitFor("the page to load", () => session.execute("return document.readyState === 'complete';"), { timeout: 60000 });
  await recordEvents(session, EVENTS);
});

after(() => harness?.stop());

describe("window", () => {
  test("opens at 1100 x 760 showing the page", async () => {
    const info = await visible().then(() => windowInfo(TITLE));
    assert.deepEqual({ width: info.width, height: info.height }, { width: 1100, height: 760 });
    assert.equal(await session.url(), "vantrel://localhost/index.html");
    assert.equal(await session.title(), TITLE);
    assert.ok(await session.execute("return !!document.getElementById('app');"), "the page document is shown");
    // The page has painted: a window that shows nothing is one colour.
    const shot = await waitFor("the page to paint", async () => {
      const image = decodePng((await harness.windowScreenshot(TITLE, "window-at-start")).png);
      return colourCount(image) > 1 && image;
    }, { timeout: 15000, interval: 250 });
    assert.deepEqual({ width: shot.width, height: shot.height }, { width: 1100, height: 760 });
  });

  test("closing hides it while the program and the page keep running", async () => {
    await visible();
    await requestClose(TITLE);
    await waitFor("the window to be hidden", async () => !(await windowInfo(TITLE)).viewable);
    // A quit requested on close would have taken effect before a later call is served.
    const call = await callBridge(session, "plugin:event|emit", { event: "e2e-ping", payload: null }, { wait: 10000 });
    assert.equal(call.status, 200, "the hidden page still reaches the native side");
    assert.ok(run.alive(), "the program ended on close");
  });
});

describe("tray menu", () => {
  test("has its six entries in order, the check item checked for CPU weight 10", async () => {
    const entries = (await tray.entries()).map(({ label, type, toggleType, toggleState, enabled, shortcut }) => ({
      label, type, toggleType, toggleState, enabled, shortcut,
    }));
    const item = (label) => ({ label, type: "standard", toggleType: "", toggleState: null, enabled: true, shortcut: null });
    assert.deepEqual(entries, [
      item("Fenster öffnen"),
      item("Status aktualisieren"),
      { ...item("Hintergrundmodus"), toggleType: "checkmark", toggleState: 1 },
      { ...item(""), type: "separator" },
      item("Workstation AUS"),
      item("Nur Desktop beenden"),
    ]);
  });

  test("Fenster öffnen shows the hidden window with the focus", async () => {
    await hidden();
    await tray.click("Fenster öffnen");
    await waitFor("the window to be shown with the focus", async () => {
      const info = await windowInfo(TITLE);
      return info.viewable && info.focused;
    });
  });

  for (const [label, event] of [
    ["Status aktualisieren", "workstation-status-refresh"],
    ["Workstation AUS", "workstation-shutdown-requested"],
  ]) {
    test(`${label} shows the window and sends ${event} to the page`, async () => {
      await hidden();
      await recordedEvents(session, { clear: true });
      harness.fakes.clearCalls();
      await tray.click(label);
      await visible();
      assert.deepEqual(await eventNamed(event), { event, payload: null });
      // The services are left alone: the page asks the user before anything stops.
      assert.deepEqual(harness.fakes.calls("pkexec"), []);
    });
  }

  test("Hintergrundmodus switches the priority through the helper and tells the page", async () => {
    await hidden();
    for (const [asked, subcommand] of [[false, "normal"], [true, "background"]]) {
      assert.equal(await checked(), !asked);
      await recordedEvents(session, { clear: true });
      harness.fakes.clearCalls();
      await tray.click("Hintergrundmodus");
      const changed = await eventNamed("workstation-background-mode-changed");
      assert.equal(changed.payload, asked);
      assert.deepEqual(harness.fakes.calls("pkexec"), [
        { program: "pkexec", cwd: harness.projectRoot, args: [HELPER, "priority", subcommand] },
      ]);
      assert.equal(await checked(), asked);
      assert.equal((await windowInfo(TITLE)).viewable, false, "a successful switch leaves the window hidden");
    }
  });

  test("a failed switch puts the mark back, shows the window and reports the failure", async () => {
    await hidden();
    const before = await checked();
    const refuse = harness.fakes.answer("pkexec", `${HELPER} priority *`, { status: 127, stderr: "  Nicht autorisiert\n" });
    await recordedEvents(session, { clear: true });
    try {
      await tray.click("Hintergrundmodus");
      const error = await eventNamed("workstation-tray-error");
      assert.equal(error.payload, "Nicht autorisiert");
      await visible();
      assert.equal(await checked(), before);
      const events = (await recordedEvents(session)).map((e) => e.event);
      assert.ok(!events.includes("workstation-background-mode-changed"), events.join(", "));
    } finally {
      refuse();
    }
  });

  test("Nur Desktop beenden ends the program with status 0 and leaves the services alone", async () => {
    harness.fakes.clearCalls();
    await tray.click("Nur Desktop beenden");
    assert.equal(await run.waitForExit(), 0);
    assert.deepEqual(harness.fakes.calls("pkexec"), []);
  });
});
