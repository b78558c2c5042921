// The shipped build as scripts/run.sh builds it (Release, no automation),
// started directly: it has no WebDriver. It shows its window with the page
// painted, serves its tray menu, and "Nur Desktop beenden" ends it. Run by
// run.sh with --program set to that build's program (the test command passes
// build/release's); the tests above this folder run the automation build.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { Harness, WINDOW_TITLE as TITLE } from "../lib/harness.mjs";
import { colourCount, decodePng } from "../lib/png.mjs";
import { waitFor } from "../lib/poll.mjs";
import { TrayMenu } from "../lib/tray.mjs";
import { windowInfo } from "../lib/window.mjs";

let harness;
let run;
let tray;

before(async () => {
  harness = await Harness.start(import.meta.url);
  run = harness.launch();
  tray = await TrayMenu.of(await run.waitForPid());
});

after(() => harness?.stop());

test("shows its window with the page painted and running", async () => {
  await waitFor("the window to be shown", async () => (await windowInfo(TITLE)).viewable, { timeout: 60000 });
  // A window that shows nothing is one colour; the page's text and cards are many.
  const colours = await waitFor("the page to paint", async () => {
    const count = colourCount(decodePng((await harness.windowScreenshot(TITLE, "window")).png));
    return count > 16 && count;
  }, { timeout: 60000, interval: 250 });
  assert.ok(colours > 16);
  // The page's script runs: its first native command asks for the units.
  await waitFor("the page's first service query", () =>
    harness.fakes.calls("systemctl").some((call) => call.args[0] === "is-active"), { timeout: 60000 });
  assert.ok(run.alive(), run.stderr());
});

test("serves its tray menu", async () => {
  const labels = (await tray.entries()).map((entry) => entry.label);
  assert.deepEqual(labels, [
    "Fenster öffnen",
    "Status aktualisieren",
    "Hintergrundmodus",
    "",
    "Workstation AUS",
    "Nur Desktop beenden",
  ]);
});

test("Nur Desktop beenden ends it with status 0", async () => {
  await tray.click("Nur Desktop beenden");
  assert.equal(await run.waitForExit(), 0, run.stderr());
});
