// The project workspace in the real program against the stand-in API: the
// three bars (chat, knowledge view, code review) opening, indexing and
// attaching one shared project through the folder dialog, the trust note's
// cases, a failed opening, and answers for a project that is no longer open.
import assert from "node:assert/strict";
import { existsSync, rmSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { waitFor } from "./lib/poll.mjs";
import {
  choose,
  controls,
  press,
  textOf,
  waitForText,
  WorkspaceWorld,
} from "./lib/standin-workspace.mjs";
import { showView } from "./lib/views.mjs";

const FILES = [
  { path: "README.md", size_bytes: 120 },
  { path: "src/lib/util.py", size_bytes: 2048 },
];
const FILE_OPTIONS = [
  ["", "Datei auswählen"],
  ["README.md", "README.md · 120 B"],
  ["src/lib/util.py", "src/lib/util.py · 2048 B"],
];
const NOT_VERIFIED = (path) =>
  `Datei ausgewählt, aber noch nicht verifiziert: ${path}. Erst nach "Datei anhängen" wird der Inhalt als bestätigt behandelt.`;
const NO_FILE_CONTEXT =
  "Kein Dateikontext verifiziert. Wähle und hänge eine Datei an, wenn du auf ihren Inhalt Bezug nehmen willst.";
const SELECTS = ["workspace-file", "knowledge-workspace-file", "code-review-file"];
const INDEX_BUTTONS = ["index-workspace", "knowledge-index-workspace", "code-review-index-project"];
const ATTACH_BUTTONS = ["attach-file", "knowledge-attach-file", "code-review-attach-file"];

describe("project workspace", () => {
  let world, harness, api, session, dialogs;
  let folders = 0;

  before(async () => {
    world = await WorkspaceWorld.start(import.meta.url);
    ({ harness, api, session, dialogs } = world);
  });

  after(() => world?.stop("workspace-last"));

  // Opens a new project folder through `button` of `view`; the stand-in lists `files`.
  async function openProject(view, button, files = FILES) {
    folders += 1;
    const root = join(harness.root, `projekt-${folders}`);
    api.files = files;
    dialogs.pick(root);
    await showView(session, view);
    await press(session, button);
    await waitFor("the opened project", async () => (await textOf(session, "chat-footer-project")) === `Projekt: ${root}`);
    return root;
  }

  const disabledOf = async (ids) => {
    const seen = await controls(session, ids);
    return ids.map((id) => seen[id].disabled);
  };
  const trustNote = async () => {
    const note = await controls(session, ["workspace-trust-note", "knowledge-trust-note"]);
    assert.equal(note["knowledge-trust-note"].text, note["workspace-trust-note"].text);
    return { text: note["workspace-trust-note"].text, className: note["workspace-trust-note"].className };
  };

  test("opening lists the files into all three selects; a closed dialog opens nothing", async () => {
    const from = api.requests.length;
    rmSync(`${dialogs.file}.request`, { force: true });
    dialogs.pick(null);
    await showView(session, "chat");
    await press(session, "open-workspace");
    await waitFor("the folder dialog", () => existsSync(`${dialogs.file}.request`));
    const asked = dialogs.asked();
    assert.equal(asked.title, "Projekt unter ~/Projects auswählen");
    assert.equal(asked.directory, true);
    assert.equal(asked.multiple, false);

    const root = await openProject("knowledge", "knowledge-open-workspace");
    assert.deepEqual(api.bodies("POST", "/workspace/inspect", from), [{ root }]);
    const seen = await controls(session, [...SELECTS, "workspace-state", "knowledge-workspace-state", "self-dev-project-root-label"]);
    for (const id of SELECTS) {
      assert.deepEqual(seen[id].options, FILE_OPTIONS, id);
      assert.equal(seen[id].disabled, false, id);
    }
    assert.equal(seen["workspace-state"].text, "2 lesbare Dateien");
    assert.equal(seen["knowledge-workspace-state"].text, `${root} · Index nicht aktiv`);
    // The self-development folder takes the first project opened.
    assert.match(seen["self-dev-project-root-label"].text, /^Projektordner: .*\/projekt-\d+$/);
    assert.deepEqual(await disabledOf(INDEX_BUTTONS), [false, false, false]);
    assert.deepEqual(await disabledOf(ATTACH_BUTTONS), [true, true, true]);
    assert.deepEqual(await trustNote(), { text: NO_FILE_CONTEXT, className: "workspace-trust-note warning" });
    await harness.screenshot(session, "knowledge-opened");
  });

  test("an empty listing opens the project with its selects disabled", async () => {
    await openProject("code-review", "code-review-open-project", []);
    assert.equal(await textOf(session, "workspace-state"), "0 lesbare Dateien");
    assert.deepEqual(await disabledOf(SELECTS), [true, true, true]);
    assert.deepEqual(await disabledOf(INDEX_BUTTONS), [false, false, false]);
  });

  test("indexing from any bar; the chat's and the knowledge view's buttons stay off afterwards", async () => {
    const root = await openProject("chat", "chat-workspace-folder");
    const from = api.requests.length;
    const held = api.hold("POST", "/workspace/index");
    await showView(session, "knowledge");
    await press(session, "knowledge-index-workspace");
    await held.request;
    const running = await controls(session, ["workspace-state", "knowledge-workspace-state", ...INDEX_BUTTONS]);
    assert.equal(running["workspace-state"].text, "Projektindex wird lokal aufgebaut …");
    assert.equal(running["knowledge-workspace-state"].text, "Projektindex wird lokal aufgebaut …");
    assert.deepEqual(await disabledOf(INDEX_BUTTONS), [true, true, false]);
    held.release();
    await waitForText(session, "workspace-state", "2 Dateien indexiert · RAG aktiv");
    assert.equal(await textOf(session, "knowledge-workspace-state"), `${root} · Index aktiv`);
    assert.deepEqual(await disabledOf(INDEX_BUTTONS), [true, true, false]);
    assert.deepEqual(api.bodies("POST", "/workspace/index", from), [{ root }]);

    // The code review's button indexes again; a failure turns the bars' buttons back on.
    const failing = api.hold("POST", "/workspace/index");
    await showView(session, "code-review");
    await press(session, "code-review-index-project");
    await failing.request;
    failing.release(500, { detail: "Indexdienst nicht erreichbar" });
    await waitForText(session, "workspace-state", "Projektindex fehlgeschlagen: Indexdienst nicht erreichbar");
    assert.equal(await textOf(session, "knowledge-workspace-state"), "Projektindex fehlgeschlagen: Indexdienst nicht erreichbar");
    assert.deepEqual(await disabledOf(INDEX_BUTTONS), [false, false, false]);

    // Opening again starts unindexed.
    await openProject("chat", "open-workspace");
    assert.match(await textOf(session, "knowledge-workspace-state"), / · Index nicht aktiv$/);
  });

  test("attaching a file, the trust note's cases and the code review's source", async () => {
    const root = await openProject("knowledge", "knowledge-open-workspace");
    const from = api.requests.length;
    await choose(session, "knowledge-workspace-file", "README.md");
    let seen = await controls(session, ["workspace-file", "workspace-state", "attach-file", "knowledge-attach-file"]);
    assert.equal(seen["workspace-file"].value, "README.md");
    assert.equal(seen["workspace-state"].text, "README.md");
    assert.deepEqual([seen["attach-file"].disabled, seen["knowledge-attach-file"].disabled], [false, false]);
    assert.deepEqual(await trustNote(), { text: NOT_VERIFIED("README.md"), className: "workspace-trust-note warning" });

    await press(session, "knowledge-attach-file");
    await waitForText(session, "workspace-state", "README.md · angehängt");
    assert.deepEqual(api.bodies("POST", "/workspace/read", from), [{ root, relative_path: "README.md" }]);
    assert.deepEqual(await trustNote(), { text: "Verifizierte Datei: README.md.", className: "workspace-trust-note success" });
    seen = await controls(session, ["code-review-source", "attach-file"]);
    assert.equal(seen["code-review-source"].value, "# Projekt\n");
    assert.equal(seen["attach-file"].disabled, false);

    // A truncated file, attached from the chat's bar.
    api.contents["src/lib/util.py"] = { content: "x".repeat(8000), truncated: true };
    await showView(session, "chat");
    await choose(session, "workspace-file", "src/lib/util.py");
    assert.equal((await controls(session, ["knowledge-workspace-file"]))["knowledge-workspace-file"].value, "src/lib/util.py");
    assert.deepEqual(await trustNote(), { text: NOT_VERIFIED("src/lib/util.py"), className: "workspace-trust-note warning" });
    await press(session, "attach-file");
    await waitForText(session, "workspace-state", "src/lib/util.py · auf 8000 Zeichen gekürzt");
    assert.deepEqual(await trustNote(), {
      text: "Verifizierte Datei: src/lib/util.py (gekürzt).",
      className: "workspace-trust-note success",
    });
    api.contents["src/lib/util.py"] = { content: "def add(a, b):\n    return a + b\n", truncated: false };

    // Choosing no file drops the attachment.
    await choose(session, "workspace-file", "");
    assert.equal(await textOf(session, "workspace-state"), "Keine Datei ausgewählt");
    assert.deepEqual(await trustNote(), { text: NO_FILE_CONTEXT, className: "workspace-trust-note warning" });
    assert.deepEqual(await disabledOf(["attach-file", "knowledge-attach-file"]), [true, true]);

    // A refused read shows its message and attaches nothing.
    api.contents.gone = undefined;
    await session.execute(
      `const list = document.getElementById("workspace-file");
       list.append(new Option("gone", "gone"));`,
    );
    await choose(session, "workspace-file", "gone");
    await press(session, "attach-file");
    await waitForText(session, "workspace-state", "Dateizugriff abgelehnt: Datei nicht gefunden");
    assert.deepEqual(await trustNote(), { text: NOT_VERIFIED("gone"), className: "workspace-trust-note warning" });
  });

  test("the quick attach opens a project first, then asks for a file choice", async () => {
    // Without a project (after a failed opening) it opens the folder dialog.
    api.hold("POST", "/workspace/inspect").release(400, { detail: "Ordner fehlt" });
    dialogs.pick(join(harness.root, "fehlt"));
    await showView(session, "chat");
    await press(session, "open-workspace");
    await waitForText(session, "workspace-state", "Projektzugriff abgelehnt: Ordner fehlt");
    const root = join(harness.root, "schnell");
    api.files = FILES;
    dialogs.pick(root);
    await press(session, "chat-attach-quick");
    await waitForText(session, "chat-footer-project", `Projekt: ${root}`);

    await press(session, "chat-attach-quick");
    await waitForText(session, "workspace-state", "Datei auswählen und dann anhängen.");
    assert.equal(await session.execute("return document.activeElement.id;"), "workspace-file");

    await choose(session, "workspace-file", "README.md");
    await press(session, "chat-attach-quick");
    await waitForText(session, "workspace-state", "README.md · angehängt");
  });

  test("a failed opening shows its message in both bars and keeps an attached file", async () => {
    const root = await openProject("chat", "open-workspace");
    await choose(session, "workspace-file", "README.md");
    await press(session, "attach-file");
    await waitForText(session, "workspace-state", "README.md · angehängt");

    const refused = api.hold("POST", "/workspace/inspect");
    dialogs.pick(join(harness.root, "verboten"));
    await showView(session, "knowledge");
    await press(session, "knowledge-open-workspace");
    await refused.request;
    assert.equal(await textOf(session, "workspace-state"), "Projekt wird geprüft …");
    refused.release(403, { detail: "Pfad liegt außerhalb von ~/Projects" });
    const message = "Projektzugriff abgelehnt: Pfad liegt außerhalb von ~/Projects";
    await waitForText(session, "knowledge-workspace-state", message);
    assert.equal(await textOf(session, "workspace-state"), message);
    assert.equal(await textOf(session, "chat-footer-project"), "Projekt: kein Projekt geöffnet");
    assert.deepEqual(await disabledOf([...INDEX_BUTTONS, ...SELECTS, ...ATTACH_BUTTONS]), Array(9).fill(true));
    const kept = await controls(session, SELECTS);
    assert.deepEqual(kept["workspace-file"].options, FILE_OPTIONS);
    // The file attached earlier is still named and still goes with the next message.
    assert.deepEqual(await trustNote(), { text: "Verifizierte Datei: README.md.", className: "workspace-trust-note success" });
    // The self-development folder keeps the project it took first.
    assert.notEqual(await textOf(session, "self-dev-project-root-label"), "Kein Projektordner gewählt.");
    assert.ok(root);
  });

  test("answers for a project that is no longer open are dropped", async () => {
    await openProject("chat", "open-workspace");
    await choose(session, "workspace-file", "README.md");
    const read = api.hold("POST", "/workspace/read");
    const index = api.hold("POST", "/workspace/index");
    await press(session, "attach-file");
    await press(session, "index-workspace");
    await Promise.all([read.request, index.request]);

    const other = [{ path: "b.txt", size_bytes: 3 }];
    api.contents["b.txt"] = { content: "B-Inhalt", truncated: false };
    const second = await openProject("chat", "open-workspace", other);
    read.release(200, { path: "README.md", content: "altes Projekt", truncated: false });
    index.release(200, { root: "alt", document_count: 99 });
    await Promise.all([read.sent, index.sent]);

    // A read of the open project comes after the two old answers.
    await choose(session, "workspace-file", "b.txt");
    await press(session, "attach-file");
    await waitForText(session, "workspace-state", "b.txt · angehängt");
    const seen = await controls(session, ["code-review-source", "knowledge-workspace-state", ...INDEX_BUTTONS]);
    assert.equal(seen["code-review-source"].value, "B-Inhalt");
    assert.equal(seen["knowledge-workspace-state"].text, `${second} · Index nicht aktiv`);
    assert.deepEqual(await disabledOf(INDEX_BUTTONS), [false, false, false]);
    assert.deepEqual(await trustNote(), { text: "Verifizierte Datei: b.txt.", className: "workspace-trust-note success" });
  });

  test("the code review loads a chosen file on its own", async () => {
    const root = await openProject("code-review", "code-review-open-project");
    const from = api.requests.length;
    assert.deepEqual(await disabledOf(["code-review-attach-file"]), [true]);
    await choose(session, "code-review-file", "src/lib/util.py");
    assert.deepEqual(await disabledOf(["code-review-attach-file"]), [false]);
    // The chat's choice stays its own.
    assert.equal((await controls(session, ["workspace-file"]))["workspace-file"].value, "");
    await press(session, "code-review-attach-file");
    await waitForText(session, "code-review-notes", "src/lib/util.py wurde geladen.");
    assert.equal((await controls(session, ["code-review-source"]))["code-review-source"].value, "def add(a, b):\n    return a + b\n");
    assert.deepEqual(api.bodies("POST", "/workspace/read", from), [{ root, relative_path: "src/lib/util.py" }]);

    api.contents["README.md"] = { content: "gekürzt", truncated: true };
    await choose(session, "code-review-file", "README.md");
    await press(session, "code-review-attach-file");
    await waitForText(session, "code-review-notes", "README.md wurde gekürzt geladen.");
    api.contents["README.md"] = { content: "# Projekt\n", truncated: false };
    assert.equal(await textOf(session, "workspace-state"), "2 lesbare Dateien");
  });
});
