// The eight native commands called from the real page: the bridge's argument
// checks, the answers, and what reached the fake pkexec, systemctl and
// xdg-open (argument vectors and working directories). One program start
// serves the file; shutting the workstation down comes last and ends it.
import assert from "node:assert/strict";
import { mkdirSync, realpathSync, symlinkSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { HELPER } from "./lib/fakes.mjs";
import { Harness } from "./lib/harness.mjs";
import { invoke } from "./lib/native-bridge.mjs";
import { childrenOf, holdRuns } from "./lib/native-fakes.mjs";
import { recordEvents, recordedEvents } from "./lib/page.mjs";
import { waitFor } from "./lib/poll.mjs";
import { TrayMenu } from "./lib/tray.mjs";

const CPU_WEIGHT = "show vantrel.service --property=CPUWeight --value";
const MAIN_ACTIVE = "is-active --quiet vantrel.service";
const API_ACTIVE = "is-active --quiet vantrel-api.service";
const MODE_CHANGED = "workstation-background-mode-changed";
// Emitted by the tests after a call: events arrive in order, so once the
// marker is there, an event the call should not have sent would be too.
const MARKER = "e2e-native-marker";

let harness;
let run;
let session;
let tray;
let root;

const fakes = () => harness.fakes;
const pkexecRuns = () => fakes().calls("pkexec").map(({ cwd, args }) => ({ cwd, args }));
const systemctlCalls = () => fakes().calls("systemctl").map((call) => call.args.join(" "));
const asRoot = (...args) => ({ cwd: root, args });

function fresh() {
  fakes().clearRules();
  fakes().clearCalls();
}

const trayChecked = async () => (await tray.entry("Hintergrundmodus")).toggleState === 1;

// The events the page received since the last call, up to the marker.
async function eventsOfCall() {
  const sent = await invoke(session, "plugin:event|emit", { event: MARKER, payload: null });
  assert.deepEqual(sent, { ok: true, value: null });
  const events = await waitFor("the marker event", async () => {
    const seen = await recordedEvents(session);
    return seen.some((e) => e.event === MARKER) && seen;
  });
  await recordedEvents(session, { clear: true });
  return events.filter((e) => e.event !== MARKER);
}

before(async () => {
  harness = await Harness.start(import.meta.url);
  root = realpathSync(harness.projectRoot);
  ({ run, session } = await harness.open({ env: { VANTREL_WEBVIEW_CONSOLE: "1" } }));
  tray = await TrayMenu.of(run.pid());
  await waitFor("the page to load", () => session.execute("return document.readyState === 'complete';"), { timeout: 60000 });
  // The page's own start-up calls (services, then background mode) must be
  // over before the tests read what the fakes recorded.
  await waitFor("the page's start-up calls", () => {
    const calls = systemctlCalls();
    const api = calls.lastIndexOf(API_ACTIVE);
    return api >= 0 && calls.indexOf(CPU_WEIGHT, api) > api;
  });
  await recordEvents(session, [MODE_CHANGED, MARKER]);
  await recordedEvents(session, { clear: true });
});

after(() => harness?.stop());

describe("background mode", () => {
  test("get_background_mode reads the main unit's CPU weight", async () => {
    for (const [output, on] of [["10\n", true], ["11\n", false]]) {
      fresh();
      fakes().answer("systemctl", CPU_WEIGHT, { stdout: output });
      assert.deepEqual(await invoke(session, "get_background_mode"), { ok: true, value: on }, `weight ${output.trim()}`);
      assert.deepEqual(systemctlCalls(), [CPU_WEIGHT]);
      assert.deepEqual(pkexecRuns(), []);
    }
  });

  test("set_background_mode switches through the helper, checks the tray item and tells the page", async () => {
    // The start state is off (the fake systemctl printed no weight).
    for (const [enabled, subcommand] of [[true, "background"], [false, "normal"]]) {
      fresh();
      assert.equal(await trayChecked(), !enabled);
      assert.deepEqual(await invoke(session, "set_background_mode", { enabled }), { ok: true, value: null });
      assert.deepEqual(pkexecRuns(), [asRoot(HELPER, "priority", subcommand)]);
      assert.equal(await trayChecked(), enabled, "the tray's check item");
      assert.deepEqual(await eventsOfCall(), [{ event: MODE_CHANGED, payload: enabled }]);
      assert.equal(await session.execute("return document.getElementById('background-mode').checked;"), enabled,
        "the page's toggle follows the event");
    }
  });

  test("a failed switch rejects with the helper's trimmed error and changes nothing else", async () => {
    fresh();
    const before = await trayChecked();
    fakes().answer("pkexec", `${HELPER} priority *`, { status: 1, stderr: "\n  Zugriff verweigert: priority\t\n" });
    assert.deepEqual(await invoke(session, "set_background_mode", { enabled: !before }),
      { ok: false, failure: "Zugriff verweigert: priority" });
    assert.equal(await trayChecked(), before);
    assert.deepEqual(await eventsOfCall(), []);
  });
});

describe("ensure_workstation_services", () => {
  const inactive = (pattern) => fakes().answer("systemctl", pattern, { status: 3 });
  for (const { name, setup, answer, started } of [
    { name: "both units active: false, nothing started", setup: () => {}, answer: { ok: true, value: false }, started: false },
    { name: "API unit inactive: the stack is started", setup: () => inactive(API_ACTIVE), answer: { ok: true, value: true }, started: true },
    { name: "main unit inactive: the stack is started", setup: () => inactive(MAIN_ACTIVE), answer: { ok: true, value: true }, started: true },
    {
      name: "a failing start rejects with its error text",
      setup: () => {
        inactive(API_ACTIVE);
        fakes().answer("pkexec", `${HELPER} stack start`, { status: 1, stderr: "Job for vantrel.service failed.\n" });
      },
      answer: { ok: false, failure: "Job for vantrel.service failed." },
      started: true,
    },
  ]) {
    test(name, async () => {
      fresh();
      setup();
      assert.deepEqual(await invoke(session, "ensure_workstation_services"), answer);
      assert.deepEqual(systemctlCalls(), [MAIN_ACTIVE, API_ACTIVE], "both units are asked, in order");
      assert.deepEqual(pkexecRuns(), started ? [asRoot(HELPER, "stack", "start")] : []);
    });
  }
});

describe("privileged runs", () => {
  test("execute_privileged_service runs the allowed action on the allowed unit as root", async () => {
    fresh();
    // A key the command does not take is ignored.
    const answer = await invoke(session, "execute_privileged_service", { action: "start", unit: "vantrel.service", force: true });
    assert.deepEqual(answer, { ok: true, value: "Dienstaktion abgeschlossen: start vantrel.service" });
    assert.deepEqual(pkexecRuns(), [asRoot(HELPER, "systemctl", "start", "vantrel.service")]);
  });

  test("a failed root run rejects with its trimmed standard error, or the fixed text when that is blank", async () => {
    for (const [stderr, error] of [
      ["  Nicht autorisiert\r\n", "Nicht autorisiert"],
      [" \n\t", "Root-Freigabe wurde abgebrochen oder die Aktion ist fehlgeschlagen."],
    ]) {
      fresh();
      fakes().answer("pkexec", "*", { status: 126, stdout: "ignored output", stderr });
      assert.deepEqual(await invoke(session, "execute_privileged_service", { action: "restart", unit: "vantrel-api.service" }),
        { ok: false, failure: error }, JSON.stringify(stderr));
    }
  });

  test("stop_stack stops the API unit first, then the main unit", async () => {
    fresh();
    assert.deepEqual(await invoke(session, "execute_privileged_workflow", { workflow: "stop_stack" }),
      { ok: true, value: "Privilegierter Workflow abgeschlossen: stop_stack" });
    assert.deepEqual(pkexecRuns(), [
      asRoot(HELPER, "systemctl", "stop", "vantrel-api.service"),
      asRoot(HELPER, "systemctl", "stop", "vantrel.service"),
    ]);
  });

  test("a failing first step ends the workflow with its error, the main unit keeps running", async () => {
    fresh();
    fakes().answer("pkexec", `${HELPER} systemctl stop vantrel-api.service`, { status: 1, stderr: "Unit busy\n" });
    assert.deepEqual(await invoke(session, "execute_privileged_workflow", { workflow: "stop_stack" }),
      { ok: false, failure: "Unit busy" });
    assert.deepEqual(pkexecRuns(), [asRoot(HELPER, "systemctl", "stop", "vantrel-api.service")]);
  });

  test("execute_privileged_terminal passes the command untouched and the directory in canonical form", async () => {
    const real = join(harness.root, "work", "sub");
    mkdirSync(real, { recursive: true });
    symlinkSync(join(harness.root, "work"), join(harness.root, "linked"));
    const command = ` echo "$HOME" 'x y' | tee /tmp/out; rm -rf * && $(id) > /dev/null `;
    for (const [directory, canonical] of [
      [join(harness.root, "linked", "sub", "..", "sub") + "/", realpathSync(real)],
      // Relative to the program's own working directory, not to the project root.
      [".", realpathSync(run.dir)],
    ]) {
      fresh();
      fakes().answer("pkexec", "*root-shell*", { stdout: "\n  uid=0(root)\n\n" });
      assert.deepEqual(await invoke(session, "execute_privileged_terminal", { command, workingDirectory: directory }),
        { ok: true, value: "uid=0(root)" }, directory);
      assert.deepEqual(pkexecRuns(), [
        asRoot(join(root, ".venv/bin/python"), join(root, "src/main.py"), "root-shell", "--shell-command", command,
          "--working-directory", canonical, "--confirm-root-shell"),
      ]);
    }
  });

  test("refused requests run nothing", async () => {
    for (const [command, args, error] of [
      ["execute_privileged_service", { action: "Start", unit: "vantrel.service" }, "Diese Dienstaktion ist nicht freigegeben."],
      ["execute_privileged_service", { action: "reload", unit: "sshd.service" }, "Diese Dienstaktion ist nicht freigegeben."],
      ["execute_privileged_service", { action: "stop", unit: "vantrel.service " }, "Dieser Dienst ist nicht freigegeben."],
      ["execute_privileged_workflow", { workflow: "status_audit" }, "Dieser Workflow ist nicht fuer Root-Ausfuehrung freigegeben."],
      ["execute_privileged_workflow", { workflow: "Start_stack" }, "Dieser Workflow ist nicht fuer Root-Ausfuehrung freigegeben."],
      ["execute_privileged_terminal", { command: " \t\n ", workingDirectory: "/" }, "Root-Befehl darf nicht leer sein."],
      ["execute_privileged_terminal", { command: "ls", workingDirectory: "/no/such/dir" }, "Arbeitsverzeichnis ist ungueltig."],
      ["execute_privileged_terminal", { command: "ls", workingDirectory: "" }, "Arbeitsverzeichnis ist ungueltig."],
    ]) {
      fresh();
      assert.deepEqual(await invoke(session, command, args), { ok: false, failure: error }, `${command} ${JSON.stringify(args)}`);
      assert.deepEqual(pkexecRuns(), []);
    }
  });
});

describe("open_external_url", () => {
  test("opens the link in its normalised form", async () => {
    for (const [url, opened] of [
      ["HTTPS://Docs.Example.COM/Pfad/Seite?Q=1#Teil", "https://docs.example.com/Pfad/Seite?Q=1#Teil"],
      ["HTTP://EXAMPLE.com:80", "http://example.com/"],
      ["https://bücher.example/straße", "https://xn--bcher-kva.example/stra%C3%9Fe"],
    ]) {
      fresh();
      assert.deepEqual(await invoke(session, "open_external_url", { url }), { ok: true, value: null }, url);
      const calls = await waitFor(`xdg-open for ${url}`, () => fakes().calls("xdg-open").length > 0 && fakes().calls("xdg-open"));
      assert.deepEqual(calls.map((c) => c.args), [[opened]]);
    }
  });

  test("refuses what is not an absolute HTTP or HTTPS link", async () => {
    fresh();
    for (const [url, error] of [
      ["", "Der externe Link ist ungueltig."],
      ["/hilfe/index.html", "Der externe Link ist ungueltig."],
      ["www.example.com", "Der externe Link ist ungueltig."],
      ["http://exa mple.com/", "Der externe Link ist ungueltig."],
      ["mailto:team@example.com", "Nur absolute HTTP- und HTTPS-Links duerfen geoeffnet werden."],
      ["file:///etc/passwd", "Nur absolute HTTP- und HTTPS-Links duerfen geoeffnet werden."],
      ["javascript:alert(1)", "Nur absolute HTTP- und HTTPS-Links duerfen geoeffnet werden."],
    ]) {
      assert.deepEqual(await invoke(session, "open_external_url", { url }), { ok: false, failure: error }, JSON.stringify(url));
    }
    // An opener started by mistake would have recorded its call before the one of a valid link.
    assert.deepEqual(await invoke(session, "open_external_url", { url: "https://example.com/" }), { ok: true, value: null });
    const calls = await waitFor("xdg-open for the valid link", () => fakes().calls("xdg-open").length > 0 && fakes().calls("xdg-open"));
    assert.deepEqual(calls.map((c) => c.args), [["https://example.com/"]]);
  });

  test("answers while the opener still runs and leaves no unreaped process", async () => {
    fresh();
    const earlier = new Set(childrenOf(run.pid()).map((child) => child.pid));
    const opener = holdRuns(fakes(), "xdg-open", "*");
    let released = false;
    try {
      // An opener that was waited for would keep this call from answering.
      assert.deepEqual(await invoke(session, "open_external_url", { url: "https://example.com/" }), { ok: true, value: null });
      released = await opener.release();
      assert.ok(released, "the opener was not running when the answer came");
    } finally {
      if (!released) await opener.release(0);
    }
    assert.deepEqual(fakes().calls("xdg-open").map((c) => c.args), [["https://example.com/"]]);
    // The released opener ends at once; a child left unreaped would stay a zombie.
    const started = () => childrenOf(run.pid()).filter((child) => !earlier.has(child.pid));
    await waitFor("the opener to end and be reaped", () => started().length === 0).catch((error) => {
      throw new Error(`${error.message}; children: ${JSON.stringify(started())}`);
    });
  });
});

describe("the bridge's argument checks", () => {
  test("refuse a missing or ill-typed argument and an unknown name before anything runs", async () => {
    for (const [command, args, error] of [
      ["set_background_mode", {}, "invalid args `enabled` for command `set_background_mode`: command set_background_mode missing required key enabled"],
      ["set_background_mode", { enabled: "true" }, /^invalid args `enabled` for command `set_background_mode`: .+/],
      ["set_background_mode", { enabled: 1 }, /^invalid args `enabled` for command `set_background_mode`: .+/],
      ["execute_privileged_terminal", { command: "ls", working_directory: "/tmp" },
        "invalid args `workingDirectory` for command `execute_privileged_terminal`: command execute_privileged_terminal missing required key workingDirectory"],
      // Arguments are taken in the command's order: the action is missing before the unit is looked at.
      ["execute_privileged_service", { unit: 7 },
        "invalid args `action` for command `execute_privileged_service`: command execute_privileged_service missing required key action"],
      ["open_external_url", { url: null }, /^invalid args `url` for command `open_external_url`: .+/],
      ["Get_background_mode", {}, "Command Get_background_mode not found"],
      ["shutdown_workstation ", {}, "Command shutdown_workstation  not found"],
    ]) {
      fresh();
      const answer = await invoke(session, command, args);
      const label = `${command} ${JSON.stringify(args)}`;
      assert.equal(answer.ok, false, label);
      if (typeof error === "string") assert.equal(answer.failure, error, label);
      else assert.match(answer.failure, error, label);
      assert.deepEqual(fakes().calls(), [], label);
    }
    assert.ok(run.alive());
  });
});

// Last: a successful shutdown ends the program.
describe("shutdown_workstation", () => {
  test("a failed stop rejects with the helper's error and the program keeps running", async () => {
    fresh();
    fakes().answer("pkexec", `${HELPER} stack stop`, { status: 1, stderr: "  Stopp fehlgeschlagen: vantrel.service\n" });
    assert.deepEqual(await invoke(session, "shutdown_workstation"), { ok: false, failure: "Stopp fehlgeschlagen: vantrel.service" });
    assert.deepEqual(pkexecRuns(), [asRoot(HELPER, "stack", "stop")]);
    // A quit requested with the failed answer would have taken effect before a later call is served.
    fresh();
    fakes().answer("systemctl", CPU_WEIGHT, { stdout: "10\n" });
    assert.deepEqual(await invoke(session, "get_background_mode"), { ok: true, value: true }, "later calls are served");
    assert.ok(run.alive(), "the program ended after a failed stop");
  });

  test("a successful stop answers null, then the program exits with status 0", async () => {
    fresh();
    // The program may be gone before WebDriver hears back, so the page writes
    // the answer to its console, which the web process prints to the
    // program's standard error.
    await session.execute(
      `const ipc = window.__vantrelIpc;
       fetch("ipc://localhost/shutdown_workstation", { method: "POST", body: "{}",
         headers: { "Content-Type": "application/json", "Vantrel-Bridge-Key": ipc.key } })
         .then(async (response) => console.log("e2e-shutdown-answer " + response.status + " " + await response.text()),
               (error) => console.log("e2e-shutdown-answer failed " + error));`,
    );
    assert.equal(await run.waitForExit(), 0);
    assert.deepEqual(pkexecRuns(), [asRoot(HELPER, "stack", "stop")]);
    assert.match(run.stderr(), /e2e-shutdown-answer 200 null/);
  });
});
