// Self-development and the code review in the real program against the
// stand-in API: the state and the activity console as runs start, go on and
// stop, the reload every 2.5 seconds, the ideas field, the chat lock while a
// run holds the only model and its release, and a code review whose result
// is written to a real file through the save dialog and the writer.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { linkSync, mkdirSync, readFileSync, existsSync, statSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { waitFor } from "./lib/poll.mjs";
import { settingsCatalog } from "./lib/standin-status.mjs";
import {
  activityEvent,
  choose,
  controls,
  press,
  reloadPage,
  selfDevState,
  textOf,
  waitForText,
  WorkspaceWorld,
} from "./lib/standin-workspace.mjs";
import { showView } from "./lib/views.mjs";

const LOCKED = "Chat gesperrt: Selbstentwicklung nutzt das einzige geladene Modell.";
const LOCKED_PLACEHOLDER = "Chat wird nach Abschluss der Selbstentwicklung wieder freigegeben.";
const MODEL = "qwen2.5-coder-7b-instruct";
const STATE = "/workspace/self/development";

describe("self-development and code review", () => {
  let world, harness, api, session, dialogs, outside;

  before(async () => {
    world = await WorkspaceWorld.start(import.meta.url);
    ({ harness, api, session, dialogs } = world);
    outside = join(harness.root, "ablage");
    mkdirSync(outside);
  });

  after(() => world?.stop("self-development-last"));

  const selfDevView = () =>
    controls(session, ["self-dev-state", "self-dev-start", "self-dev-stop", "self-dev-refresh", "self-dev-ideas"]);
  const chatLock = () =>
    session.execute(`const input = document.getElementById("chat-input");
      return { state: document.getElementById("chat-state").textContent, disabled: input.disabled,
               placeholder: input.placeholder, send: document.getElementById("send-chat").disabled };`);
  const stored = (key) => session.execute("return localStorage.getItem(arguments[0]);", `vantrel-workstation.${key}`);
  const stateReads = (from) => api.requests.slice(from).filter((r) => r.method === "GET" && r.path === STATE);

  // A fresh page whose first load finds `selfDev` and `activity`.
  async function freshPage(selfDev, activity = [], maxLoadedModels = 1) {
    api.selfDev = selfDev;
    api.activity = activity;
    api.records.settings = settingsCatalog(maxLoadedModels);
    await reloadPage(session);
    await waitFor("the first self-development load", async () => (await textOf(session, "self-dev-state")) !== "Selbstentwicklung wird geladen …");
  }

  test("the first load shows the state, the ideas and an empty console", async () => {
    await freshPage(selfDevState({ summaries: ["alt", "Runde 3 abgeschlossen"], ideas: ["Plugins", "Sicherheit"] }));
    const seen = await selfDevView();
    assert.deepEqual([seen["self-dev-state"].className, seen["self-dev-state"].text], ["self-development-state", "Runde 3 abgeschlossen"]);
    assert.equal(seen["self-dev-ideas"].value, "1. Plugins\n2. Sicherheit");
    assert.deepEqual([seen["self-dev-start"].disabled, seen["self-dev-stop"].disabled], [false, true]);
    assert.equal(await textOf(session, "self-dev-activity-events"), "Noch keine reale Agentenaktivität aufgezeichnet.");
    assert.equal(await textOf(session, "self-dev-activity-job"), "Kein aktiver Job");
    assert.equal((await chatLock()).disabled, false);
  });

  test("a run starts, fills the console every 2.5 seconds, stops, and the chat is locked meanwhile", async () => {
    await freshPage(selfDevState({ ideas: ["Plugins"] }));
    await showView(session, "self-development");
    await choose(session, "self-dev-code-model", MODEL);
    assert.equal(await stored("self-dev-code-model"), MODEL);
    const folder = join(harness.root, "selbst");
    dialogs.pick(folder);
    await press(session, "self-dev-project-root");
    await waitForText(session, "self-dev-project-root-label", `Projektordner: ${folder}`);
    assert.equal(dialogs.asked().title, "Projektordner für Selbstentwicklung wählen");
    assert.equal(await textOf(session, "self-dev-state"), `Projektordner gewählt: ${folder}`);

    const from = api.requests.length;
    api.activity = [activityEvent(1, { status: "RUNNING", plugin: "web-research", current_file: "src/a.py" })];
    await press(session, "self-dev-start");
    await waitForText(session, "self-dev-state", "Selbstentwicklung ist aktiv.");
    assert.deepEqual(api.bodies("POST", `${STATE}/start`, from), [
      { ideas: ["1. Plugins"], review_model: null, coding_model: MODEL, project_root: folder },
    ]);
    let seen = await selfDevView();
    assert.equal(seen["self-dev-state"].className, "self-development-state active");
    assert.deepEqual([seen["self-dev-start"].disabled, seen["self-dev-stop"].disabled], [true, false]);
    assert.deepEqual(await chatLock(), { state: LOCKED, disabled: true, placeholder: LOCKED_PLACEHOLDER, send: true });

    // The reload brings the growing activity list: the newest 100, newest first.
    api.activity = Array.from({ length: 150 }, (_, index) => activityEvent(index + 1));
    api.activity[149] = activityEvent(150, {
      timestamp: "kein Datum",
      status: "WARNING",
      plugin: "web-research",
      source: "https://example.org/",
      target: "src/b.py",
      result: "<b>fett</b>",
      duration_ms: 1250,
      current_url: "https://example.org/",
      next_step: "Tests schreiben",
      current_task: "Sicherheit prüfen",
      agent: "reviewer",
      role: "Review",
      step: 7,
      total_steps: 5,
    });
    api.selfDev = { ...api.selfDev, log: [{ timestamp: "2026-12-16T10:00:00Z", summary: "Runde 1 läuft" }] };
    await waitForText(session, "self-dev-state", "Runde 1 läuft", { timeout: 15000 });
    await waitFor("the console with 100 events", async () =>
      (await session.execute("return document.querySelectorAll('#self-dev-activity-events > article').length;")) === 100,
    );
    const shown = await session.execute(`
      const articles = [...document.querySelectorAll("#self-dev-activity-events > article")];
      const text = (id) => document.getElementById(id).textContent;
      const bar = document.getElementById("self-dev-activity-progress");
      return {
        first: { className: articles[0].className, header: articles[0].querySelector("header").textContent,
                 action: articles[0].querySelector("strong").textContent, markup: articles[0].querySelectorAll("b").length,
                 pairs: [...articles[0].querySelectorAll("dt")].map((dt) => [dt.textContent, dt.nextElementSibling.textContent]) },
        second: articles[1].querySelector("header").textContent,
        last: articles[99].querySelector("strong").textContent,
        lastPairs: [...articles[99].querySelectorAll("dt")].map((dt) => dt.textContent),
        current: ["job", "plugin", "agent", "role", "file", "url", "task", "next", "progress-text"].map((name) => text("self-dev-activity-" + name)),
        bar: [bar.value, bar.max],
      };`);
    assert.deepEqual(shown.first, {
      className: "activity-event status-warning",
      header: "kein Datum · reviewer · Review · WARNING",
      action: "Schritt 150",
      markup: 0,
      pairs: [
        ["Job", "job-0123456789abcdef0123456789abcd"],
        ["Plugin", "web-research"],
        ["Quelle", "https://example.org/"],
        ["Ziel", "src/b.py"],
        ["Ergebnis", "<b>fett</b>"],
        ["Dauer", "1250 ms"],
      ],
    });
    assert.equal(shown.second, "08:29:05 · coder · Coding · OK");
    assert.equal(shown.last, "Schritt 51");
    assert.deepEqual(shown.lastPairs, ["Job"]);
    assert.deepEqual(shown.current, [
      "Job job-012345",
      "Plugin: web-research",
      "reviewer",
      "Review",
      "-",
      "https://example.org/",
      "Sicherheit prüfen",
      "Tests schreiben",
      "7 / 5 Schritte",
    ]);
    assert.deepEqual(shown.bar, [5, 5]);
    await harness.screenshot(session, "self-development-running");

    // One reload pending at a time: state reads come about 2.5 seconds apart.
    await waitFor("three reloads", () => stateReads(from).length >= 3, { timeout: 20000 });
    const times = stateReads(from).map((request) => request.at);
    for (let i = 1; i < times.length; i += 1) assert.ok(times[i] - times[i - 1] >= 2000, `reload gap ${times[i] - times[i - 1]} ms`);

    // Stopping: the run winds down, the chat stays locked until the first idle state.
    api.selfDev = { ...api.selfDev, log: [] };
    await press(session, "self-dev-stop");
    await waitForText(session, "self-dev-state", "Stop angefordert.");
    seen = await selfDevView();
    assert.equal(seen["self-dev-state"].className, "self-development-state warning");
    assert.deepEqual([seen["self-dev-start"].disabled, seen["self-dev-stop"].disabled], [false, false]);
    assert.equal((await chatLock()).state, LOCKED);

    api.selfDev = selfDevState({ ideas: ["Plugins"] });
    await waitForText(session, "self-dev-state", "Selbstentwicklung ist pausiert.", { timeout: 15000 });
    assert.deepEqual(await chatLock(), { state: "Bereit.", disabled: false, placeholder: "Nachricht an die lokale AI …", send: false });
    seen = await selfDevView();
    assert.deepEqual([seen["self-dev-start"].disabled, seen["self-dev-stop"].disabled], [false, true]);
  });

  test("with two loaded models the chat stays usable; a settings change applies the lock at once", async () => {
    await freshPage(selfDevState({ active: true }), [], 2);
    await waitForText(session, "self-dev-state", "Selbstentwicklung ist aktiv.");
    assert.equal((await chatLock()).disabled, false);

    api.records.settings = settingsCatalog(1);
    await press(session, "refresh");
    await waitFor("the chat lock", async () => (await chatLock()).state === LOCKED);

    api.selfDev = selfDevState();
    await waitFor("the chat's release", async () => (await chatLock()).state === "Bereit.", { timeout: 15000 });
    assert.equal((await chatLock()).disabled, false);
  });

  test("a send refused by the lock keeps its text when the lock ends", async () => {
    await freshPage(selfDevState({ active: true }));
    await waitFor("the chat lock", async () => (await chatLock()).state === LOCKED);
    // No reload re-applies the lock until the test lets this one through.
    const reload = api.hold("GET", STATE);
    await reload.request;
    // A refresh whose settings cannot be read enables "Senden" from the versions alone.
    api.scenario("settings", "error");
    try {
      await press(session, "refresh");
      await waitFor("Senden enabled", async () => !(await chatLock()).send);
    } finally {
      api.scenario("settings", "ok");
    }
    await showView(session, "chat");
    await press(session, "send-chat");
    const refused = "Chat gesperrt: Die laufende Selbstentwicklung wird zuerst abgeschlossen.";
    await waitFor("the refusal", async () => (await chatLock()).state === refused);

    api.selfDev = selfDevState();
    reload.release();
    await waitFor("the chat's release", async () => !(await chatLock()).disabled);
    assert.deepEqual(await chatLock(), { state: refused, disabled: false, placeholder: "Nachricht an die lokale AI …", send: false });
  });

  test("an applied state replaces text being typed in the ideas field; leaving it then saves nothing stale", async () => {
    await freshPage(selfDevState({ active: true, ideas: ["Plugins"] }));
    const reload = api.hold("GET", STATE);
    await showView(session, "self-development");
    const field = await session.find("#self-dev-ideas");
    const typeAtEnd = async (text) => {
      await session.click(field);
      await session.execute("const f = document.getElementById('self-dev-ideas'); f.setSelectionRange(f.value.length, f.value.length);");
      await session.type(field, text);
    };
    await reload.request;
    await typeAtEnd("\uE007Neue Idee");
    assert.equal((await selfDevView())["self-dev-ideas"].value, "1. Plugins\nNeue Idee");

    // Meanwhile the service's list changed; the held reload brings it while the field has focus.
    const from = api.requests.length;
    api.selfDev = selfDevState({ active: true, ideas: ["Server"] });
    const next = api.hold("GET", STATE);
    reload.release();
    await waitFor("the service's list in the field", async () => (await selfDevView())["self-dev-ideas"].value === "1. Server");
    assert.equal(await session.execute("return document.activeElement.id;"), "self-dev-ideas");

    // Leaving the field saves nothing; text typed after the state is saved with the service's list.
    await press(session, "self-dev-project-root-label");
    await typeAtEnd("\uE007Backup");
    await press(session, "self-dev-project-root-label");
    await waitFor("the saved ideas", () => api.bodies("POST", `${STATE}/ideas`, from).length > 0);
    assert.deepEqual(api.bodies("POST", `${STATE}/ideas`, from), [{ ideas: ["1. Server", "Backup"] }]);
    api.selfDev = selfDevState();
    next.release();
    await waitForText(session, "self-dev-state", "Selbstentwicklung ist pausiert.", { timeout: 15000 });
  });

  test("a failed load, start and stop each show their message and hold their button", async () => {
    await freshPage(selfDevState());
    await showView(session, "self-development");
    api.hold("POST", `${STATE}/start`).release(409, { detail: "Läuft bereits" });
    await press(session, "self-dev-start");
    await waitForText(session, "self-dev-state", "Selbstentwicklung konnte nicht gestartet werden: Läuft bereits");
    let seen = await selfDevView();
    assert.equal(seen["self-dev-state"].className, "self-development-state error");
    assert.equal(seen["self-dev-start"].disabled, true);

    api.hold("GET", STATE).release(500, { detail: "Datenbank gesperrt" });
    await press(session, "self-dev-refresh");
    await waitForText(session, "self-dev-state", "Selbstentwicklungsstatus konnte nicht geladen werden: Datenbank gesperrt");
    seen = await selfDevView();
    assert.deepEqual([seen["self-dev-start"].disabled, seen["self-dev-refresh"].disabled], [true, false]);

    api.selfDev = selfDevState({ stop: true });
    await press(session, "self-dev-refresh");
    await waitForText(session, "self-dev-state", "Stop angefordert.");
    // The next reload waits until the failed stop has been looked at.
    const reload = api.hold("GET", STATE);
    api.hold("POST", `${STATE}/stop`).release(500, { detail: "Kein Lauf" });
    await press(session, "self-dev-stop");
    await waitForText(session, "self-dev-state", "Selbstentwicklung konnte nicht angehalten werden: Kein Lauf");
    seen = await selfDevView();
    assert.deepEqual([seen["self-dev-start"].disabled, seen["self-dev-stop"].disabled], [false, true]);
    api.selfDev = selfDevState();
    reload.release();
    await waitForText(session, "self-dev-state", "Selbstentwicklung ist pausiert.", { timeout: 15000 });
  });

  test("a code review runs with the chosen models and its result is written through the save dialog", async () => {
    await freshPage(selfDevState());
    await showView(session, "code-review");
    const notes = () => textOf(session, "code-review-notes");
    const saveDisabled = async () => (await controls(session, ["code-review-save-result"]))["code-review-save-result"].disabled;

    await press(session, "code-review-run");
    await waitForText(session, "code-review-notes", "Bitte Ziel und Code angeben.");

    await choose(session, "code-write-model", MODEL);
    assert.equal(await stored("code-write-model"), MODEL);
    await session.execute(`document.getElementById("code-review-source").value = "\\n  def add(a,b): return a+b  \\n";
      document.getElementById("code-review-objective").value = "  Lesbarkeit ";`);
    const from = api.requests.length;
    const held = api.hold("POST", "/workspace/self/review");
    await press(session, "code-review-run");
    await held.request;
    const running = await controls(session, ["code-review-run", "code-review-notes", "code-review-result"]);
    assert.deepEqual(
      [running["code-review-run"].disabled, running["code-review-notes"].text, running["code-review-result"].text],
      [true, "Code-Kontrolle läuft ...", "Überarbeitung wird erstellt ..."],
    );
    api.review = { review_notes: "Namen sind knapp.", revised_code: "  \ndef add(a, b):\n    return a + b\n\n", review_model: "pruefer", coding_model: "schreiber" };
    held.release();
    await waitForText(session, "code-review-notes", "Namen sind knapp.");
    assert.deepEqual(api.bodies("POST", "/workspace/self/review", from), [
      { objective: "Lesbarkeit", source_code: "def add(a,b): return a+b", source_name: "workspace-snippet", review_model: null, coding_model: MODEL },
    ]);
    assert.equal(await saveDisabled(), false);
    assert.equal(await stored("code-review-model"), "pruefer");
    assert.equal(await stored("code-write-model"), "schreiber");
    assert.equal((await controls(session, ["code-write-model"]))["code-write-model"].value, MODEL);

    // Saved as the trimmed text with one line feed, under the suggested name.
    const picked = join(outside, "add.py");
    dialogs.pick(picked);
    await press(session, "code-review-save-result");
    await waitForText(session, "code-review-notes", `Namen sind knapp.\n\nGespeichert unter: ${picked}`);
    assert.equal(readFileSync(picked, "utf8"), "def add(a, b):\n    return a + b\n");
    assert.deepEqual([dialogs.asked().title, dialogs.asked().defaultPath], ["Überarbeitete Codeversion speichern", "reviewed-code.txt"]);
    assert.equal(await saveDisabled(), false);

    // A folder that does not exist: the writer refuses, the notes say so.
    const nowhere = join(outside, "fehlt", "add.py");
    dialogs.pick(nowhere);
    await press(session, "code-review-save-result");
    await waitFor("the failed save", async () => (await notes()).endsWith("Speichern fehlgeschlagen: Speichern fehlgeschlagen."));
    assert.equal(await notes(), `Namen sind knapp.\n\nGespeichert unter: ${picked}\n\nSpeichern fehlgeschlagen: Speichern fehlgeschlagen.`);
    assert.equal(existsSync(nowhere), false);

    // An edit of the source turns saving off; a blank revision leaves it off.
    await session.type(await session.find("#code-review-source"), " ");
    assert.equal(await saveDisabled(), true);
    api.review = { ...api.review, review_notes: "Nichts zu tun.", revised_code: " \n " };
    await press(session, "code-review-run");
    await waitForText(session, "code-review-notes", "Nichts zu tun.");
    assert.equal(await saveDisabled(), true);

    // A failed review.
    api.hold("POST", "/workspace/self/review").release(500, { detail: "Modell fehlt" });
    await press(session, "code-review-run");
    await waitForText(session, "code-review-notes", "Selbstkontrolle fehlgeschlagen: Modell fehlt");
    assert.equal(await textOf(session, "code-review-result"), "Kein Ergebnis vorhanden.");
    assert.equal(await saveDisabled(), true);
    await harness.screenshot(session, "code-review");
  });

  // A save onto a special file writes into it where it is: a device's or a
  // FIFO's failure is reported instead of a plain file taking its place, and
  // a file with a second name keeps it. The nodes are made in the test's own
  // folder, with the numbers of the machine's full device.
  test("a reviewed file saved onto a device, a FIFO or a linked file is written in place", async () => {
    await freshPage(selfDevState());
    await showView(session, "code-review");
    await session.execute(`document.getElementById("code-review-source").value = "x = 1";
      document.getElementById("code-review-objective").value = "Fehler";`);
    api.review = { review_notes: "Geprüft.", revised_code: "x = 2", review_model: "pruefer", coding_model: "schreiber" };
    await press(session, "code-review-run");
    await waitForText(session, "code-review-notes", "Geprüft.");

    const folder = join(outside, "besondere");
    mkdirSync(folder);
    const full = join(folder, "voll"), fifo = join(folder, "rohr");
    execFileSync("mknod", [full, "c", "1", "7"]);
    execFileSync("mknod", [fifo, "p"]);
    const linked = join(folder, "verknuepft.py"), otherName = join(folder, "zweiter-name.py");
    writeFileSync(linked, "alt");
    linkSync(linked, otherName);

    let expected = "Geprüft.";
    const save = async (path, outcome) => {
      dialogs.pick(path);
      await press(session, "code-review-save-result");
      expected += `\n\n${outcome}`;
      await waitForText(session, "code-review-notes", expected);
    };
    await save(full, "Speichern fehlgeschlagen: Speichern fehlgeschlagen.");
    await save(fifo, "Speichern fehlgeschlagen: Speichern fehlgeschlagen.");
    await save(linked, `Gespeichert unter: ${linked}`);
    assert.equal(statSync(full).isCharacterDevice(), true);
    assert.equal(statSync(fifo).isFIFO(), true);
    assert.equal(readFileSync(otherName, "utf8"), "x = 2\n");
    assert.equal(statSync(linked).nlink, 2);
  });

  test("a review of a chosen project file names it, and saving suggests its last path piece", async () => {
    await freshPage(selfDevState());
    const root = join(harness.root, "review-projekt");
    dialogs.pick(root);
    await showView(session, "code-review");
    await press(session, "code-review-open-project");
    await waitForText(session, "chat-footer-project", `Projekt: ${root}`);
    await choose(session, "code-review-file", "src/lib/util.py");
    await session.execute(`document.getElementById("code-review-source").value = "x = 1";
      document.getElementById("code-review-objective").value = "Fehler";`);
    const from = api.requests.length;
    api.review = { review_notes: "Gut.", revised_code: " x ", review_model: "pruefer", coding_model: "schreiber" };
    await press(session, "code-review-run");
    await waitForText(session, "code-review-notes", "Gut.");
    assert.equal(api.bodies("POST", "/workspace/self/review", from)[0].source_name, "src/lib/util.py");

    const picked = join(outside, "util.py");
    dialogs.pick(picked);
    await press(session, "code-review-save-result");
    await waitForText(session, "code-review-notes", `Gut.\n\nGespeichert unter: ${picked}`);
    assert.equal(dialogs.asked().defaultPath, "util.py");
    assert.equal(readFileSync(picked, "utf8"), "x\n");

    // A dialog closed without a choice writes nothing and adds no line.
    dialogs.pick(null);
    await press(session, "code-review-save-result");
    await waitFor("the save button back", async () =>
      !(await controls(session, ["code-review-save-result"]))["code-review-save-result"].disabled,
    );
    assert.equal(await textOf(session, "code-review-notes"), `Gut.\n\nGespeichert unter: ${picked}`);
  });

  test("a file read dropped because another project was opened puts the notes back", async () => {
    await freshPage(selfDevState());
    await showView(session, "code-review");
    dialogs.pick(join(harness.root, "projekt-a"));
    await press(session, "code-review-open-project");
    await waitForText(session, "chat-footer-project", `Projekt: ${join(harness.root, "projekt-a")}`);
    await choose(session, "code-review-file", "src/lib/util.py");
    const read = api.hold("POST", "/workspace/read");
    await press(session, "code-review-attach-file");
    await read.request;
    assert.equal(await textOf(session, "code-review-notes"), "Datei wird geladen ...");

    dialogs.pick(join(harness.root, "projekt-b"));
    await press(session, "code-review-open-project");
    await waitForText(session, "chat-footer-project", `Projekt: ${join(harness.root, "projekt-b")}`);
    read.release();
    await read.sent;
    await waitForText(session, "code-review-notes", "Noch keine Prüfung ausgeführt.");
    assert.equal((await controls(session, ["code-review-source"]))["code-review-source"].value, "");
  });
});
