// Start-up without WebDriver: the check item's first state read from systemd,
// the environment the web processes get, and the failures that end the
// program with status 101 (reached through the test build's fault switch).
import assert from "node:assert/strict";
import { readFileSync, readdirSync } from "node:fs";
import { after, before, describe, test } from "node:test";
import { Harness } from "./lib/harness.mjs";
import { waitFor } from "./lib/poll.mjs";
import { TrayMenu } from "./lib/tray.mjs";

let harness;

before(async () => {
  harness = await Harness.start(import.meta.url);
});

after(() => harness?.stop());

const CPU_WEIGHT = "show vantrel.service --property=CPUWeight --value";

describe("the background check item's first state", () => {
  for (const [name, answer, expected] of [
    ["weight 10", { stdout: "10\n" }, 1],
    ["weight 7 with blanks", { stdout: " 7\n" }, 1],
    ["weight 11", { stdout: "11\n" }, 0],
    ["failing systemctl", { status: 1, stdout: "5\n" }, 0],
  ]) {
    test(name, async () => {
      harness.fakes.clearRules();
      harness.fakes.clearCalls();
      harness.fakes.answer("systemctl", CPU_WEIGHT, answer);
      const run = harness.launch();
      try {
        const tray = await TrayMenu.of(await run.waitForPid());
        assert.equal((await tray.entry("Hintergrundmodus")).toggleState, expected);
        // The page may already have asked for the units (is-active) by now;
        // the weight itself is read once, by the tray setup.
        const reads = harness.fakes.calls("systemctl").map((c) => c.args.join(" ")).filter((a) => a.startsWith("show "));
        assert.deepEqual(reads, [CPU_WEIGHT]);
      } finally {
        await run.stop();
      }
    });
  }
});

test("the web processes run with compositing off whatever the caller set", async () => {
  const run = harness.launch({ env: { WEBKIT_DISABLE_COMPOSITING_MODE: "0" } });
  try {
    const pid = await run.waitForPid();
    await TrayMenu.of(pid); // the window and its page exist before the tray
    const webProcess = await waitFor("a web process", () =>
      readdirSync("/proc").filter((p) => /^\d+$/.test(p)).find((p) => {
        try {
          const stat = readFileSync(`/proc/${p}/stat`, "utf8");
          return Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]) === pid &&
            readFileSync(`/proc/${p}/comm`, "utf8").startsWith("WebKitWebProces");
        } catch {
          return false;
        }
      }));
    const env = readFileSync(`/proc/${webProcess}/environ`, "utf8").split("\0");
    assert.ok(env.includes("WEBKIT_DISABLE_COMPOSITING_MODE=1"), env.filter((v) => v.startsWith("WEBKIT")).join(" "));
  } finally {
    await run.stop();
  }
});

test("memory running out while the context is built ends the program at once, abnormally", async () => {
  const run = harness.launch({ env: { VANTREL_TEST_STARTUP_FAULT: "context-memory" } });
  // The wrapper's shell reports an end by a signal as 128 + its number: SIGABRT is 6.
  assert.equal(await run.waitForExit(20000), 128 + 6, run.stderr());
  assert.doesNotMatch(run.stderr(), /panicked/);
});

describe("start-up failures end with status 101 and one line on standard error", () => {
  for (const [name, env, line] of [
    ["the context thread cannot be created", { VANTREL_TEST_STARTUP_FAULT: "context-thread" },
      /^unable to create thread with 8MiB stack: .+ \(os error \d+\)$/],
    ["building the context fails", { VANTREL_TEST_STARTUP_FAULT: "context" },
      /^the generated application context panicked during creation\b.*$/],
    ["no default window icon", { VANTREL_TEST_STARTUP_FAULT: "icon" },
      /^Failed to setup app: error encountered during setup hook: application icon is not configured$/],
    ["no display to run on", { DISPLAY: undefined, WAYLAND_DISPLAY: undefined },
      /^failed to run Vantrel Workstation desktop application: .+$/],
  ]) {
    test(name, async () => {
      const run = harness.launch({ env });
      assert.equal(await run.waitForExit(20000), 101);
      const lines = run.stderr().split("\n").filter((l) => line.test(l));
      assert.equal(lines.length, 1, run.stderr());
    });
  }
});
