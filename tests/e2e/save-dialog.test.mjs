// The save dialog and the text-file writer from the real page. The test build
// answers the file dialogs from the file named by VANTREL_TEST_DIALOG_ANSWER
// (one picked path per line, empty for a cancelled dialog) and writes what
// the page asked for next to it, as "<file>.request".
import { execFileSync } from "node:child_process";
import { appendFileSync, existsSync, linkSync, mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { Harness } from "./lib/harness.mjs";
import { waitFor } from "./lib/poll.mjs";
import { ChatApi, chatView, historyAction, openChatPage, savedChat } from "./lib/standin-chat.mjs";

// Calls one bridge command from the page: {value} or {rejected: text}.
function invoke(session, command, payload, headers = {}) {
  return session.executeAsync(
    `const [command, payload, headers, done] = arguments;
     const raw = typeof payload === "string";
     fetch("ipc://localhost/" + encodeURIComponent(command), {
       method: "POST",
       body: raw ? new TextEncoder().encode(payload) : JSON.stringify(payload),
       headers: { "Content-Type": raw ? "application/octet-stream" : "application/json",
                  "Vantrel-Bridge-Key": window.__vantrelIpc.key, ...headers },
     }).then(async (response) => {
       if (response.status !== 200) return done({ rejected: await response.text() });
       done({ value: await response.json() });
     }, (error) => done({ rejected: String(error) }));`,
    command,
    payload,
    headers,
  );
}

const writeText = (session, path, text) =>
  invoke(session, "plugin:fs|write_text_file", text, { path: encodeURIComponent(path), options: "{}" });

describe("save dialog and text-file writer", () => {
  let harness, session, answerFile, outside, api;

  before(async () => {
    harness = await Harness.start(import.meta.url);
    answerFile = join(harness.root, "dialog-answer");
    outside = join(harness.root, "outside");
    mkdirSync(outside);
    writeFileSync(answerFile, "");
    api = await new ChatApi().start();
    api.chats = [
      savedChat("c1", "Plan für Montag", [
        { role: "user", content: "Hallo" },
        { role: "assistant", content: "Guten Tag" },
      ]),
      savedChat("c2", "Langer Bericht", [
        { role: "user", content: "Bericht" },
        { role: "assistant", content: "Zeile des Berichts\n".repeat(25000) },
      ]),
    ];
    ({ session } = await openChatPage(harness, api, { env: { VANTREL_TEST_DIALOG_ANSWER: answerFile } }));
  });

  after(async () => {
    await harness?.stop();
    await api?.stop();
  });

  test("the chat view's export goes through the save dialog and the writer", async () => {
    const picked = join(outside, "montag.md");
    writeFileSync(answerFile, `${picked}\n`);
    await waitFor("the saved chat in the list", () =>
      session.execute(`return !!document.querySelector("#chat-history-list .chat-history-title");`),
    );
    await historyAction(session, "Plan für Montag", "Exportieren");
    await waitFor("the exported file", () => existsSync(picked));
    assert.equal(readFileSync(picked, "utf8"), "# Plan für Montag\n\n## Du\n\nHallo\n\n## Vantrel\n\nGuten Tag\n");
    const asked = JSON.parse(readFileSync(`${answerFile}.request`, "utf8"));
    assert.equal(asked.title, "Chat exportieren");
    assert.equal(asked.defaultPath, "Plan-f-r-Montag.md");
    await harness.screenshot(session, "chat-exported");
  });

  test("a cancelled save dialog answers null", async () => {
    writeFileSync(answerFile, "");
    assert.deepEqual(await invoke(session, "plugin:dialog|save", { options: {} }), { value: null });
  });

  test("a path picked in the save dialog is written, also outside the home folder", async () => {
    const picked = join(outside, ".versteckt", "Chat Export.md");
    mkdirSync(join(outside, ".versteckt"));
    writeFileSync(answerFile, `${picked}\n`);
    const options = {
      title: "Chat exportieren",
      defaultPath: "chat-export.md",
      filters: [{ name: "Markdown", extensions: ["md"] }],
    };
    assert.deepEqual(await invoke(session, "plugin:dialog|save", { options }), { value: picked });
    const asked = JSON.parse(readFileSync(`${answerFile}.request`, "utf8"));
    assert.equal(asked.kind, "save");
    assert.equal(asked.defaultPath, "chat-export.md");
    assert.deepEqual(asked.filters, options.filters);

    const text = "# Chat\n\nGrüße – ✓\n";
    assert.deepEqual(await writeText(session, picked, text), { value: null });
    assert.equal(readFileSync(picked, "utf8"), text);
  });

  test("paths never picked follow the home folder rules", async () => {
    const home = harness.home;
    mkdirSync(join(home, "Dokumente"), { recursive: true });
    const cases = [
      [join(home, "Dokumente", "notiz.md"), { value: null }],
      [join(home, ".config", "x.md"), { rejected: `forbidden path: ${join(home, ".config", "x.md")}` }],
      [join(outside, "nie-gewaehlt.md"), { rejected: `forbidden path: ${join(outside, "nie-gewaehlt.md")}` }],
      [
        `${home}/Dokumente/../Dokumente/y.md`,
        { rejected: "Unsafe PathBuf: cannot traverse directory, rewrite the path without the use of `../`" },
      ],
    ];
    for (const [path, expected] of cases) {
      assert.deepEqual(await writeText(session, path, "x"), expected, path);
    }
    assert.equal(existsSync(join(outside, "nie-gewaehlt.md")), false);
  });

  test("a failed write names the path and the system's error", async () => {
    const missing = join(harness.home, "fehlt", "datei.md");
    assert.deepEqual(await writeText(session, missing, "x"), {
      rejected: `failed to write bytes to file at path: ${missing} with error: No such file or directory`,
    });
  });

  // The test's own mount namespace takes a small file system and a bind mount.
  test("an export written in place keeps the old text on a full disk; a bind-mounted file is written", async () => {
    const lines = "Zeile des Berichts\n".repeat(25000).trimEnd();
    const report = `# Langer Bericht\n\n## Du\n\nBericht\n\n## Vantrel\n\n${lines}\n`;
    const disk = join(outside, "klein");
    mkdirSync(disk);
    execFileSync("mount", ["-t", "tmpfs", "-o", "size=1m", "tmpfs", disk]);
    try {
      // A file with a second name is written in place.
      const file = join(disk, "bericht.md");
      const secondName = join(disk, "zweiter-name.md");
      const oldText = "alter Text\n".repeat(30000);
      writeFileSync(file, oldText);
      linkSync(file, secondName);
      try {
        for (;;) appendFileSync(join(disk, "fuellung"), Buffer.alloc(65536, 102));
      } catch (error) {
        assert.equal(error.code, "ENOSPC");
      }
      writeFileSync(answerFile, `${file}\n`);
      await session.execute(`document.getElementById("chat-state").textContent = "";`);
      await historyAction(session, "Langer Bericht", "Exportieren");
      await waitFor(
        "the refused export",
        async () => (await chatView(session)).state === "Chat konnte nicht exportiert werden.",
      );
      assert.equal(readFileSync(file, "utf8") === oldText, true, "the old text is whole");
      assert.deepEqual(await writeText(session, file, report), {
        rejected: `failed to write bytes to file at path: ${file} with error: No space left on device`,
      });
      assert.equal(readFileSync(secondName, "utf8") === oldText, true, "the old text is whole");

      // With room again, the next export goes through and both names have it.
      rmSync(join(disk, "fuellung"));
      await historyAction(session, "Langer Bericht", "Exportieren");
      await waitFor("the export", () => readFileSync(file, "utf8") === report);
      assert.equal(readFileSync(secondName, "utf8") === report, true, "the second name has the export");
    } finally {
      execFileSync("umount", [disk]);
    }

    const source = join(outside, "quelle.md");
    const mounted = join(outside, "eingehaengt.md");
    writeFileSync(source, "alt");
    writeFileSync(mounted, "");
    execFileSync("mount", ["--bind", source, mounted]);
    try {
      writeFileSync(answerFile, `${mounted}\n`);
      await historyAction(session, "Plan für Montag", "Exportieren");
      const exported = () => readFileSync(source, "utf8").startsWith("# Plan für Montag");
      await waitFor("the export to the mounted file", exported);
    } finally {
      execFileSync("umount", [mounted]);
    }
  });

  test("the open dialog picks a folder", async () => {
    writeFileSync(answerFile, `${harness.projectRoot}\n`);
    const answer = await invoke(session, "plugin:dialog|open", { options: { directory: true, multiple: false } });
    assert.deepEqual(answer, { value: harness.projectRoot });
    assert.equal(JSON.parse(readFileSync(`${answerFile}.request`, "utf8")).directory, true);
  });
});
