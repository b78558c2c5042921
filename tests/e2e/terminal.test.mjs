// The terminal view in the real program: the working directory from the
// folder dialog, and the three routes of a command line with what each one
// sent: the local API's request body, or the argument vector that reached the
// fake pkexec (the stack's service actions, and any command in root mode).
import assert from "node:assert/strict";
import { mkdirSync, realpathSync } from "node:fs";
import { join } from "node:path";
import { after, before, beforeEach, describe, test } from "node:test";
import { HELPER } from "./lib/fakes.mjs";
import { waitFor } from "./lib/poll.mjs";
import { answerConfirm, confirmTexts } from "./lib/standin-chat.mjs";
import {
  controls,
  press,
  reloadPage,
  runInTerminal,
  textOf,
  waitForText,
  WorkspaceWorld,
} from "./lib/standin-workspace.mjs";
import { showView } from "./lib/views.mjs";

const ROOT_MODE_QUESTION =
  "Root-Modus aktivieren?\n\nJeder Befehl wird gegen die Root-Policy geprüft und erst nach einer Polkit-Passwortabfrage mit erhöhten Rechten ausgeführt.";
const VIEW = ["terminal-state", "terminal-output", "terminal-command", "terminal-execute", "terminal-root-mode"];

describe("terminal", () => {
  let world, harness, api, session, dialogs, root, workdir;

  before(async () => {
    world = await WorkspaceWorld.start(import.meta.url);
    ({ harness, api, session, dialogs } = world);
    root = realpathSync(harness.projectRoot);
    workdir = join(realpathSync(harness.root), "arbeit");
    mkdirSync(workdir);
  });

  after(() => world?.stop("terminal-last"));

  beforeEach(() => {
    harness.fakes.clearRules();
    harness.fakes.clearCalls();
    api.terminal = { return_code: 0, output: "ok\n", truncated: false };
  });

  const pkexecRuns = () => harness.fakes.calls("pkexec").map(({ cwd, args }) => ({ cwd, args }));
  const view = () => controls(session, VIEW);
  const stateLine = async () => {
    const seen = await view();
    return { className: seen["terminal-state"].className, text: seen["terminal-state"].text };
  };
  const waitDone = () =>
    waitFor("the command to end", async () => {
      const seen = await view();
      return !seen["terminal-execute"].disabled && !/ …$/.test(seen["terminal-state"].text) && seen;
    });

  // A fresh page with a working directory chosen in the dialog and root mode off.
  async function terminalWithDirectory() {
    await reloadPage(session);
    await showView(session, "terminal");
    dialogs.pick(workdir);
    await press(session, "terminal-directory");
    await waitForText(session, "terminal-working-directory", workdir);
  }

  test("the working directory comes from the folder dialog, and a command waits for one", async () => {
    await reloadPage(session);
    await showView(session, "terminal");
    const from = api.requests.length;
    await runInTerminal(session, "git status");
    await waitForText(session, "terminal-state", "Bitte zuerst ein Arbeitsverzeichnis auswählen.");

    dialogs.pick(workdir);
    await press(session, "terminal-directory");
    await waitForText(session, "terminal-working-directory", workdir);
    assert.equal(dialogs.asked().title, "Arbeitsverzeichnis unter ~/Projects auswählen");
    assert.equal(dialogs.asked().directory, true);
    assert.deepEqual(await stateLine(), { className: "terminal-state", text: "Arbeitsverzeichnis gewählt." });
    assert.equal(await session.execute("return document.activeElement.id;"), "terminal-command");

    await runInTerminal(session, " \t ");
    await waitForText(session, "terminal-state", "Bitte einen Befehl eingeben.");
    assert.deepEqual(api.bodies("POST", "/terminal/execute", from), []);
    assert.equal(await textOf(session, "terminal-output"), "Noch kein Befehl ausgeführt.");
  });

  test("the standard route sends the trimmed command and the directory to the local API", async () => {
    await terminalWithDirectory();
    const from = api.requests.length;
    const held = api.hold("POST", "/terminal/execute");
    await runInTerminal(session, "  git status --short  ");
    await held.request;
    let seen = await view();
    assert.deepEqual(
      [seen["terminal-state"].className, seen["terminal-state"].text],
      ["terminal-state active", "Befehl wird kontrolliert ausgeführt …"],
    );
    assert.deepEqual([seen["terminal-execute"].disabled, seen["terminal-command"].disabled], [true, true]);
    api.terminal = { return_code: 0, output: " M src/main.py\n", truncated: false };
    held.release();
    seen = await waitDone();
    assert.deepEqual(api.bodies("POST", "/terminal/execute", from), [
      { command: "git status --short", working_directory: workdir },
    ]);
    assert.deepEqual([seen["terminal-state"].className, seen["terminal-state"].text], ["terminal-state success", "Exit-Code 0"]);
    assert.equal(seen["terminal-output"].text, " M src/main.py\n");
    assert.equal(seen["terminal-command"].disabled, false);
    assert.equal(await session.execute("return document.activeElement.id;"), "terminal-command");

    api.terminal = { return_code: 2, output: "", truncated: true };
    await runInTerminal(session, "npm test");
    await waitForText(session, "terminal-state", "Exit-Code 2 · Ausgabe wurde begrenzt");
    seen = await view();
    assert.equal(seen["terminal-state"].className, "terminal-state error");
    assert.equal(seen["terminal-output"].text, "(keine Ausgabe)");

    // A refused command shows the local API's message and keeps the output.
    api.hold("POST", "/terminal/execute").release(403, { detail: "Befehl ist nicht erlaubt" });
    await runInTerminal(session, "rm -rf build");
    await waitForText(session, "terminal-state", "Befehl abgelehnt: Befehl ist nicht erlaubt");
    seen = await view();
    assert.equal(seen["terminal-state"].className, "terminal-state error");
    assert.equal(seen["terminal-output"].text, "(keine Ausgabe)");
    assert.deepEqual(pkexecRuns(), []);
    await harness.screenshot(session, "terminal-standard");
  });

  test("a service action of the stack is confirmed and run through polkit, in both modes", async () => {
    await terminalWithDirectory();
    const from = api.requests.length;
    await runInTerminal(session, "echo vorher");
    await waitForText(session, "terminal-state", "Exit-Code 0");

    await answerConfirm(session, false);
    await runInTerminal(session, "systemctl  restart\tvantrel-api.service");
    await waitForText(session, "terminal-state", "Dienstaktion wurde nicht freigegeben.");
    assert.deepEqual(await confirmTexts(session), ["Dienstaktion mit Root-Rechten ausführen?\n\nrestart vantrel-api.service"]);
    assert.equal((await stateLine()).className, "terminal-state warning");
    assert.equal(await textOf(session, "terminal-output"), "ok\n");
    assert.deepEqual(pkexecRuns(), []);

    await answerConfirm(session, true);
    await runInTerminal(session, "systemctl stop vantrel.service");
    await waitForText(session, "terminal-state", "Dienstaktion mit Polkit-Freigabe abgeschlossen.");
    assert.equal((await stateLine()).className, "terminal-state success");
    assert.equal(await textOf(session, "terminal-output"), "Dienstaktion abgeschlossen: stop vantrel.service");
    assert.deepEqual(pkexecRuns(), [{ cwd: root, args: [HELPER, "systemctl", "stop", "vantrel.service"] }]);

    // A trailing option or a leading word makes it an ordinary command.
    for (const command of ["systemctl start vantrel.service --now", "sudo systemctl start vantrel.service"]) {
      await runInTerminal(session, command);
      await waitDone();
    }
    assert.deepEqual(
      api.bodies("POST", "/terminal/execute", from).map((body) => body.command),
      ["echo vorher", "systemctl start vantrel.service --now", "sudo systemctl start vantrel.service"],
    );

    // In root mode the service action still takes its own route.
    harness.fakes.clearCalls();
    await answerConfirm(session, true);
    await press(session, "terminal-root-mode");
    await waitForText(session, "terminal-state", "Root-Modus ist aktiv.");
    await runInTerminal(session, "systemctl start vantrel-api.service");
    await waitForText(session, "terminal-state", "Dienstaktion mit Polkit-Freigabe abgeschlossen.");
    assert.deepEqual(pkexecRuns(), [{ cwd: root, args: [HELPER, "systemctl", "start", "vantrel-api.service"] }]);
  });

  test("root mode is confirmed each time it is switched on and runs commands through polkit", async () => {
    await terminalWithDirectory();
    await answerConfirm(session, false);
    await press(session, "terminal-root-mode");
    await waitFor("the declined question", async () => (await confirmTexts(session)).length === 1);
    assert.deepEqual(await confirmTexts(session), [ROOT_MODE_QUESTION]);
    let seen = await view();
    assert.equal(seen["terminal-root-mode"].checked, false);
    assert.equal(seen["terminal-state"].text, "Arbeitsverzeichnis gewählt.");

    await answerConfirm(session, true);
    await press(session, "terminal-root-mode");
    await waitForText(session, "terminal-state", "Root-Modus ist aktiv.");
    assert.equal((await stateLine()).className, "terminal-state warning");

    const from = api.requests.length;
    harness.fakes.answer("pkexec", "*root-shell*", { stdout: "\n  uid=0(root)\n\n" });
    await runInTerminal(session, "  id -u  ");
    await waitForText(session, "terminal-state", "Root-Befehl mit Polkit-Freigabe abgeschlossen.");
    assert.equal((await stateLine()).className, "terminal-state success");
    assert.equal(await textOf(session, "terminal-output"), "uid=0(root)");
    assert.deepEqual(pkexecRuns(), [
      {
        cwd: root,
        args: [join(root, ".venv/bin/python"), join(root, "src/main.py"), "root-shell", "--shell-command", "id -u",
          "--working-directory", workdir, "--confirm-root-shell"],
      },
    ]);
    assert.deepEqual(api.bodies("POST", "/terminal/execute", from), []);

    harness.fakes.answer("pkexec", "*root-shell*", { stdout: "" });
    await runInTerminal(session, "true");
    await waitForText(session, "terminal-output", "(keine Ausgabe)");

    // A refused authentication runs nothing and keeps the output.
    harness.fakes.answer("pkexec", "*root-shell*", { status: 126, stderr: "Request dismissed" });
    await runInTerminal(session, "reboot");
    await waitForText(session, "terminal-state", "Befehl konnte nicht ausgeführt werden.");
    assert.equal((await stateLine()).className, "terminal-state error");
    assert.equal(await textOf(session, "terminal-output"), "(keine Ausgabe)");

    // Switching off asks nothing; switching on again asks again.
    await press(session, "terminal-root-mode");
    await waitForText(session, "terminal-state", "Standardmodus ist aktiv.");
    assert.equal((await stateLine()).className, "terminal-state");
    assert.equal((await confirmTexts(session)).length, 2);
    await answerConfirm(session, false);
    await press(session, "terminal-root-mode");
    await waitFor("the second question", async () => (await confirmTexts(session)).length === 3);
    seen = await view();
    assert.equal(seen["terminal-root-mode"].checked, false);
    assert.equal(seen["terminal-state"].text, "Standardmodus ist aktiv.");
  });
});
