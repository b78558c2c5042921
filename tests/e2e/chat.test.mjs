// The chat view in the real program against the stand-in API: streamed
// answers and what is saved of them, the keyboard, stopping, stream failures,
// the version lock and the agent gates, saved chats (resume, export, delete),
// and what happens to an answer still streaming when the chat changes.
import { mkdirSync, readFileSync, rmSync, writeFileSync, existsSync } from "node:fs";
import { join } from "node:path";
import { after, before, beforeEach, describe, test } from "node:test";
import assert from "node:assert/strict";
import { Harness } from "./lib/harness.mjs";
import { statusReport } from "./lib/api.mjs";
import { callBridge } from "./lib/page.mjs";
import {
  ChatApi,
  agent,
  answerConfirm,
  chatView,
  click,
  confirmTexts,
  done,
  failed,
  frame,
  historyAction,
  openChatPage,
  reloadChatPage,
  savedChat,
  sendMessage,
  token,
  waitFor,
} from "./lib/standin-chat.mjs";
import { showView } from "./lib/views.mjs";

const HH_MM = /^\d\d:\d\d$/;

describe("chat view", () => {
  let harness, api, session, answerFile;

  before(async () => {
    harness = await Harness.start(import.meta.url);
    api = await new ChatApi().start();
    answerFile = join(harness.root, "dialog-answer");
    writeFileSync(answerFile, "");
    ({ session } = await openChatPage(harness, api, { env: { VANTREL_TEST_DIALOG_ANSWER: answerFile } }));
  });

  after(async () => {
    if (session) await harness.screenshot(session, "chat-last").catch(() => undefined);
    await api?.stop();
    await harness?.stop();
  });

  // Each test starts from a new, empty chat with the default agent, and
  // reads only the requests it caused.
  beforeEach(async () => {
    api.agents = [agent("planner")];
    api.defaultAgent = "planner";
    api.chatStream = api.defaultStream;
    api.saveDelay = 0;
    api.requests = [];
    writeFileSync(answerFile, "");
    await waitFor("no answer running", async () => !(await chatView(session)).disabled.clear);
    await session.execute(`document.querySelector('.nav-button[data-page="chat"]').click();
      document.getElementById("clear-chat").click();
      document.getElementById("chat-input").value = "";`);
  });

  const streams = () => api.received("POST", "/chat/stream");
  const saves = () => api.received("PUT", /^\/chat\/history\//);
  const waitState = (text) =>
    waitFor(`the state line "${text}"`, async () => (await chatView(session)).state === text);

  test("an answer streams in token by token, as text, and the exchange is saved", async () => {
    await session.execute(
      `document.getElementById("web-query-input").value = " erste Suche \\n\\n zweite ";
       document.getElementById("web-url-input").value = "https://example.org/a\\r\\nhttps://example.org/b";`,
    );
    const held = api.holdNextStream();
    const before = streams().length;
    await sendMessage(session, "  <b>Hallo</b>\n\n  Welt  ");
    await held.opened;

    const request = JSON.parse(streams()[before].body);
    assert.deepEqual(request, {
      message: "<b>Hallo</b>\n\n  Welt",
      model: null,
      history: [],
      project_root: null,
      include_self_workspace: false,
      web_queries: ["erste Suche", "zweite"],
      web_urls: ["https://example.org/a", "https://example.org/b"],
      agent: "planner",
    });
    let view = await chatView(session);
    assert.equal(view.state, "Antwort wird lokal erzeugt …");
    assert.equal(view.input, "");
    assert.deepEqual(
      view.disabled,
      { input: true, send: true, stop: false, clear: true, topbarNew: true, sidebarNew: true, agent: true },
    );
    assert.equal(view.turns[0].role, "user");
    assert.equal(view.turns[0].text, "<b>Hallo</b>\n\n  Welt");
    assert.match(view.turns[0].header, /^Du · \d\d:\d\d$/);
    assert.match(view.turns[1].header, /^planner · \d\d:\d\d$/);

    // Each token shows on its own, and markup in it stays text.
    const pieces = ["Guten ", "<img src=x onerror=alert(1)>", " Tag"];
    let shown = "";
    for (const piece of pieces) {
      held.event(token(piece));
      shown += piece;
      await waitFor(`the answer "${shown}"`, async () => (await chatView(session)).turns[1]?.text === shown);
    }
    held.event(done("stand-in-model", 12, 34));
    await waitState("stand-in-model · 12 Prompt / 34 Antwort-Tokens");
    const savesBefore = saves().length;
    held.end();
    await waitFor("the save", () => saves().length === savesBefore + 1);

    const save = saves()[savesBefore];
    assert.match(save.path, /^\/chat\/history\/[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    assert.deepEqual(JSON.parse(save.body), {
      title: "<b>Hallo</b> Welt",
      messages: [
        { role: "user", content: "<b>Hallo</b>\n\n  Welt" },
        { role: "assistant", content: shown },
      ],
    });
    view = await waitFor("the saved chat in the list", async () => {
      const current = await chatView(session);
      return current.history[0]?.title === "<b>Hallo</b> Welt" && current;
    });
    assert.equal(view.history[0].active, true);
    assert.equal(view.tokens, "stand-in-model · 12 Prompt / 34 Antwort-Tokens");
    assert.equal(view.turns.every((turn) => turn.markup === 0 && !turn.failed), true);
    assert.equal(await session.execute(`return document.querySelectorAll("#chat-messages img, #chat-messages b").length;`), 0);
    assert.deepEqual(
      view.disabled,
      { input: false, send: false, stop: true, clear: false, topbarNew: false, sidebarNew: false, agent: false },
    );
    assert.equal(await session.execute(`return document.activeElement.id;`), "chat-input");
    await harness.screenshot(session, "chat-answered");

    // The next message goes with the exchange as history, and to the same saved chat.
    const next = streams().length;
    await sendMessage(session, "Noch eine Frage");
    await waitFor("the second save", () => saves().length === savesBefore + 2);
    assert.deepEqual(JSON.parse(streams()[next].body).history, JSON.parse(save.body).messages);
    const second = saves()[savesBefore + 1];
    assert.equal(second.path, save.path);
    assert.equal(JSON.parse(second.body).title, "<b>Hallo</b> Welt");
    assert.equal(JSON.parse(second.body).messages.length, 4);
  });

  test("Enter sends, Shift+Enter breaks the line, an empty or blank input sends nothing", async () => {
    const input = await session.find("#chat-input");
    const before = streams().length;
    await session.type(input, "\uE007");
    assert.equal(await session.execute(`return document.getElementById("chat-input").validity.valueMissing;`), true);
    await session.type(input, "   \uE007");
    await session.type(input, "\uE000");
    // Nothing went out: the message sent last below is the first request.
    assert.equal(streams().length, before);
    assert.equal((await chatView(session)).state, "");

    await session.execute(`document.getElementById("chat-input").value = "";`);
    // Each call releases the modifier keys it pressed.
    await session.type(input, "Zeile 1");
    await session.type(input, "\uE008\uE007");
    await session.type(input, "Zeile 2");
    await waitFor("both lines in the input", async () => (await chatView(session)).input === "Zeile 1\nZeile 2");
    assert.equal(streams().length, before);

    await session.type(input, "\uE007");
    await waitFor("the sent message", () => streams().length === before + 1);
    assert.equal(JSON.parse(streams()[before].body).message, "Zeile 1\nZeile 2");
    await waitState("stand-in-model · 12 Prompt / 34 Antwort-Tokens");
    assert.equal(streams().length, before + 1);
  });

  test("Enter while an input method composes only confirms the composition", async () => {
    const input = await session.find("#chat-input");
    await session.execute(`document.getElementById("chat-input").value = "日本語";`);
    const before = streams().length;
    // What WebKit reports for the Enter that ends a composition: the flag, or the key code 229 without it.
    for (const [what, init] of [
      ["isComposing", { isComposing: true }],
      ["key code 229", { keyCode: 229 }],
    ]) {
      const seen = await session.execute(
        `const event = new KeyboardEvent("keydown", { key: "Enter", bubbles: true, cancelable: true, ...arguments[0] });
         document.getElementById("chat-input").dispatchEvent(event);
         return { keyCode: event.keyCode, composing: event.isComposing, prevented: event.defaultPrevented };`,
        init,
      );
      assert.deepEqual(seen, { keyCode: init.keyCode ?? 0, composing: init.isComposing ?? false, prevented: false }, what);
      assert.equal((await chatView(session)).input, "日本語", what);
    }
    // The plain Enter after it sends the text, as the first request since.
    await session.type(input, "\uE007");
    await waitFor("the sent message", () => streams().length === before + 1);
    assert.equal(JSON.parse(streams()[before].body).message, "日本語");
    await waitState("stand-in-model · 12 Prompt / 34 Antwort-Tokens");
  });

  test("stopping before the first token and midway keeps the exchange out of the chat", async () => {
    const savesBefore = saves().length;
    for (const [sent, expected] of [
      [[], "Antwort abgebrochen."],
      [["Halb", "fertig"], "Halbfertig"],
    ]) {
      const held = api.holdNextStream();
      await sendMessage(session, `Frage ${expected}`);
      await held.opened;
      for (const piece of sent) held.event(token(piece));
      if (sent.length > 0) {
        await waitFor("the tokens", async () => (await chatView(session)).turns.at(-1).text === expected);
      }
      await click(session, "#stop-chat");
      await waitState("Erzeugung abgebrochen.");
      const view = await chatView(session);
      assert.equal(view.turns.at(-1).text, expected);
      assert.equal(view.turns.at(-1).failed, true);
      assert.equal(view.disabled.stop, true);
      await waitFor("the page to drop the stream", () => held.closed);
    }
    assert.equal(saves().length, savesBefore);

    // The next answer is the first exchange saved: nothing of the stopped ones.
    const next = streams().length;
    await sendMessage(session, "Danach");
    await waitFor("the next request", () => streams().length === next + 1);
    assert.deepEqual(JSON.parse(streams()[next].body).history, []);
    await waitFor("the save of the next answer", () => saves().length === savesBefore + 1);
    assert.deepEqual(JSON.parse(saves()[savesBefore].body).messages, [
      { role: "user", content: "Danach" },
      { role: "assistant", content: "Hallo" },
    ]);
  });

  test("each stream failure shows its message and saves nothing", async () => {
    const cases = [
      {
        name: "refused request",
        answer: (request, res) => {
          res.writeHead(500, { "Content-Type": "application/json" });
          res.end(JSON.stringify({ detail: "Modell fehlt" }));
        },
        state: "Chatanfrage fehlgeschlagen: Modell fehlt",
        answerText: "Keine Antwort.",
      },
      {
        name: "error event",
        body: frame(token("Teil")) + frame(failed("Kontext zu lang")),
        state: "Kontext zu lang",
        answerText: "Teil",
      },
      {
        name: "error event without text",
        body: frame(failed("")),
        state: "Der lokale Modell-Stream ist fehlgeschlagen.",
        answerText: "Keine Antwort.",
      },
      {
        name: "no done event",
        body: frame(token("Nur")) + frame(token(" Tokens")),
        state: "Der Chat-Stream endete ohne Abschlussereignis.",
        answerText: "Nur Tokens",
      },
      {
        name: "unfinished block",
        body: frame(token("A")) + `data: ${JSON.stringify(done())}`,
        state: "Der Chat-Stream wurde unvollständig beendet.",
        answerText: "A",
      },
      {
        name: "invalid event",
        body: `data: {"type":"token","model":"m","content":"x","completion_tokens":null}\n\n`,
        state: "Der Chat-Stream enthält ungültige Daten.",
        answerText: "Keine Antwort.",
      },
      {
        name: "blank answer",
        body: frame(token("  ")) + frame(done()),
        state: "Das Modell hat keine Antwort geliefert.",
        answerText: "  ",
      },
      {
        name: "connection lost",
        // The connection breaks once the page shows the token.
        held: async (held) => {
          held.event(token("Abgerissen"));
          await waitFor("the token", async () => (await chatView(session)).turns.at(-1)?.text === "Abgerissen");
          held.res.destroy();
        },
        state: "Unbekannter Fehler",
        answerText: "Abgerissen",
      },
    ];
    const savesBefore = saves().length;
    for (const entry of cases) {
      api.chatStream =
        entry.answer ??
        ((request, res) => {
          res.writeHead(200, { "Content-Type": "text/event-stream" });
          res.end(entry.body);
        });
      const held = entry.held ? api.holdNextStream() : null;
      await sendMessage(session, `Fall ${entry.name}`);
      if (held) {
        await held.opened;
        await entry.held(held);
      }
      await waitFor(`${entry.name}: "${entry.state}"`, async () => {
        const view = await chatView(session);
        return view.state === entry.state && !view.disabled.clear;
      });
      const last = (await chatView(session)).turns.at(-1);
      assert.equal(last.text, entry.answerText, entry.name);
      assert.equal(last.failed, true, entry.name);
    }
    // The next answer is the first exchange saved: nothing of the failed ones.
    api.chatStream = api.defaultStream;
    await sendMessage(session, "Danach");
    await waitFor("the save of the next answer", () => saves().length === savesBefore + 1);
    assert.deepEqual(JSON.parse(saves()[savesBefore].body).messages, [
      { role: "user", content: "Danach" },
      { role: "assistant", content: "Hallo" },
    ]);
  });

  test("the version lock refuses a send even through Enter", async () => {
    api.json("GET", "/status", () => statusReport({ version: "9.9.9" }));
    try {
      await click(session, "#refresh");
      await waitFor("the send button to lock", async () => (await chatView(session)).disabled.send);
      const before = streams().length;
      await sendMessage(session, "Gesperrt?");
      await waitState("Chat ist bis zur gemeinsamen Aktualisierung von Desktop und API gesperrt.");
      const view = await chatView(session);
      assert.equal(view.input, "Gesperrt?");
      assert.equal(view.turns.length, 0);
      assert.equal(streams().length, before);
    } finally {
      api.json("GET", "/status", () => statusReport());
      await click(session, "#refresh");
      await waitFor("the send button to unlock", async () => !(await chatView(session)).disabled.send);
    }
  });

  test("the agent gates: none loaded, approval needed, no chat right", async () => {
    const reloadAgents = async () => {
      await session.execute(`document.getElementById("agents-refresh").click();`);
      await waitFor("the agents to load", () =>
        session.execute(`return !document.getElementById("agents-refresh").disabled
          && !document.getElementById("agents-state").classList.contains("active");`),
      );
    };
    const cases = [
      {
        name: "none",
        setup: () => {
          api.json("GET", "/agents", { detail: "weg" }, 500);
        },
        state: "Kein Agent verfügbar. Bitte Agentenstatus laden.",
        view: "page-chat",
      },
      {
        name: "approval",
        setup: () => {
          api.json("GET", "/agents", () => ({ default_agent: api.defaultAgent, agents: api.agents }));
          api.agents = [agent("guarded", { approval_required: true })];
          api.defaultAgent = "guarded";
        },
        state: "Agent guarded benötigt zuerst eine Freigabe.",
        view: "page-agents",
      },
      {
        name: "no chat",
        setup: () => {
          api.agents = [agent("silent", { allowed_tools: ["workspace.read"] })];
          api.defaultAgent = "silent";
        },
        state: "Agent silent besitzt keine Chat-Berechtigung.",
        view: "page-chat",
        reloads: true,
      },
    ];
    try {
      for (const entry of cases) {
        entry.setup();
        await reloadAgents();
        await showView(session, "chat");
        const before = streams().length;
        const agentLoads = api.received("GET", "/agents").length;
        // The agent list may be disabled; the form still takes the Enter key.
        await session.execute(`document.getElementById("chat-input").value = "Darf ich?";
          document.getElementById("chat-form").requestSubmit();`);
        await waitState(entry.state);
        const view = await chatView(session);
        assert.equal(view.view, entry.view, entry.name);
        assert.equal(view.input, "Darf ich?", entry.name);
        assert.equal(streams().length, before, entry.name);
        if (entry.reloads) {
          await waitFor("the agents to reload", () => api.received("GET", "/agents").length === agentLoads + 1);
        }
      }
    } finally {
      api.json("GET", "/agents", () => ({ default_agent: api.defaultAgent, agents: api.agents }));
      api.agents = [agent("planner")];
      api.defaultAgent = "planner";
      await reloadAgents();
      await showView(session, "chat");
    }
  });
  test("after a failed history load, chats saved since are listed below the failure", async () => {
    const failure = "Chat-Historie konnte nicht geladen werden: Datenbank gesperrt";
    const list = () =>
      session.execute(`return [...document.getElementById("chat-history-list").children].map((child) =>
        child.localName === "p" ? ["p", child.textContent, getComputedStyle(child).color]
          : [child.className, child.querySelector(".chat-history-title").textContent]);`);
    api.chats = [];
    api.json("GET", "/chat/history", { detail: "Datenbank gesperrt" }, 500);
    try {
      await reloadChatPage(session);
      await waitFor("the history's failure", async () => (await list())[0]?.[1] === failure);
      const muted = (await list())[0][2];
      for (const [question, titles] of [
        ["Erste Frage", ["Erste Frage"]],
        ["Zweite Frage", ["Zweite Frage", "Erste Frage"]],
      ]) {
        await session.execute(`document.getElementById("clear-chat").click();`);
        await sendMessage(session, question);
        const shown = await waitFor(`${question} in the list`, async () => {
          const current = await list();
          return current.length === titles.length + 1 && current;
        });
        assert.deepEqual(shown, [
          ["p", failure, muted],
          ["chat-history-entry active", titles[0]],
          ...titles.slice(1).map((title) => ["chat-history-entry", title]),
        ]);
      }
      await historyAction(session, "Erste Frage", "title");
      await waitState("Chat fortgesetzt: Erste Frage");
    } finally {
      api.json("GET", "/chat/history", () => api.chats);
    }
    // A successful read replaces the failure.
    await reloadChatPage(session);
    await waitFor("the history read again", async () => (await list()).map((entry) => entry[1]).join("|") === "Zweite Frage|Erste Frage");
  });

  test("a saved chat is resumed, exported as Markdown and deleted after confirmation", async () => {
    api.chats = [
      savedChat("chat-a", "Über uns?", [
        { role: "user", content: "Wer seid ihr?" },
        { role: "assistant", content: "Ein Team. " },
      ]),
      savedChat("chat b/2", "Zweiter", [
        { role: "user", content: "x" },
        { role: "assistant", content: "y" },
      ]),
    ];
    await reloadChatPage(session);
    await historyAction(session, "Über uns?", "title");
    await waitState("Chat fortgesetzt: Über uns?");
    let view = await chatView(session);
    assert.deepEqual(
      view.turns.map((turn) => [turn.role, turn.text]),
      [
        ["user", "Wer seid ihr?"],
        ["assistant", "Ein Team. "],
      ],
    );
    const [you, them] = view.turns.map((turn) => turn.header.split(" · "));
    assert.equal(you[0], "Du");
    assert.equal(them[0], "planner");
    assert.match(you[1], HH_MM);
    assert.equal(view.tokens, "Gespeicherter Chat");
    assert.deepEqual(view.history.find((entry) => entry.active)?.title, "Über uns?");

    // The next answer goes to the resumed chat under its stored title, with its turns as history.
    const stream = streams().length;
    const save = saves().length;
    await sendMessage(session, "Und weiter?");
    await waitFor("the save of the resumed chat", () => saves().length === save + 1);
    assert.deepEqual(JSON.parse(streams()[stream].body).history, api.chats.find((c) => c.id === "chat-a").messages.slice(0, 2));
    assert.equal(saves()[save].path, "/chat/history/chat-a");
    assert.equal(JSON.parse(saves()[save].body).title, "Über uns?");

    // Export: the dialog proposes the slug, the file holds the chat as the list holds it.
    const picked = join(harness.root, "export", "Über uns.md");
    mkdirSync(join(harness.root, "export"), { recursive: true });
    writeFileSync(answerFile, `${picked}\n`);
    await waitFor("the saved chat in the list", async () => (await chatView(session)).history[0]?.title === "Über uns?");
    await historyAction(session, "Über uns?", "Exportieren");
    await waitFor("the exported file", () => existsSync(picked));
    assert.equal(
      readFileSync(picked, "utf8"),
      "# Über uns?\n\n## Du\n\nWer seid ihr?\n\n## Vantrel\n\nEin Team. \n\n## Du\n\nUnd weiter?\n\n## Vantrel\n\nHallo\n",
    );
    const asked = JSON.parse(readFileSync(`${answerFile}.request`, "utf8"));
    assert.equal(asked.kind, "save");
    assert.equal(asked.title, "Chat exportieren");
    assert.equal(asked.defaultPath, "ber-uns.md");
    assert.deepEqual(asked.filters, [{ name: "Markdown", extensions: ["md"] }]);
    assert.equal((await chatView(session)).state, "stand-in-model · 12 Prompt / 34 Antwort-Tokens");

    // A cancelled dialog does nothing; a failed write says so.
    writeFileSync(answerFile, "");
    rmSync(`${answerFile}.request`, { force: true });
    await historyAction(session, "Zweiter", "Exportieren");
    await waitFor("the cancelled dialog", () => existsSync(`${answerFile}.request`));
    // A bridge call after the dialog's answer: a reaction to the cancel would have shown by then.
    await callBridge(session, "plugin:event|emit", { event: "e2e-barrier", payload: null }, { wait: 10000 });
    assert.equal((await chatView(session)).state, "stand-in-model · 12 Prompt / 34 Antwort-Tokens");
    writeFileSync(answerFile, `${join(harness.root, "fehlt", "x.md")}\n`);
    await historyAction(session, "Zweiter", "Exportieren");
    await waitState("Chat konnte nicht exportiert werden.");

    // Delete: declined sends nothing; accepted for another chat keeps the chat shown.
    const deletes = () => api.received("DELETE", /^\/chat\/history\//);
    await answerConfirm(session, false);
    await historyAction(session, "Zweiter", "Loeschen");
    await waitFor("the question", async () => (await confirmTexts(session)).length === 1);
    assert.equal(deletes().length, 0);
    assert.deepEqual(await confirmTexts(session), ['Chat "Zweiter" wirklich loeschen?']);
    await answerConfirm(session, true);
    await historyAction(session, "Zweiter", "Loeschen");
    await waitFor("the other chat to go", async () => !(await chatView(session)).history.some((e) => e.title === "Zweiter"));
    assert.deepEqual(deletes().map((request) => request.path), ["/chat/history/chat%20b%2F2"]);
    view = await chatView(session);
    assert.equal(view.turns.length, 4);
    assert.equal(view.history.find((entry) => entry.active)?.title, "Über uns?");

    // Deleting the chat shown starts a new one.
    await historyAction(session, "Über uns?", "Loeschen");
    await waitFor("a new chat", async () => (await chatView(session)).empty !== null);
    view = await chatView(session);
    assert.equal(view.empty, "Noch keine Nachrichten. Alles bleibt lokal auf dieser Workstation.");
    assert.equal(view.history.some((entry) => entry.title === "Über uns?"), false);
    assert.equal(api.chats.some((chat) => chat.id === "chat-a"), false);
  });

  test("an answer still streaming is stopped before a resume or a delete, and a deleted chat stays deleted", async () => {
    await sendMessage(session, "Erster Chat");
    await waitFor("the first chat saved", async () => (await chatView(session)).history[0]?.title === "Erster Chat");
    const firstId = saves().at(-1).path;

    // Resuming another chat while an answer streams in a new one.
    await click(session, "#clear-chat");
    let held = api.holdNextStream();
    await sendMessage(session, "Lange Antwort");
    await held.opened;
    held.event(token("Unterwegs"));
    await waitFor("the token", async () => (await chatView(session)).turns.at(-1)?.text === "Unterwegs");
    const saveCount = saves().length;
    await historyAction(session, "Erster Chat", "title");
    await waitState("Chat fortgesetzt: Erster Chat");
    await waitFor("the page to drop the stream", () => held.closed);
    let view = await chatView(session);
    assert.deepEqual(view.turns.map((turn) => turn.text), ["Erster Chat", "Hallo"]);
    assert.equal(view.disabled.clear, false);

    // Deleting the chat shown while its save is pending and another answer streams.
    api.saveDelay = 1500;
    try {
      await sendMessage(session, "Zweite Frage");
      await waitFor("the pending save", () => saves().length === saveCount + 1);
      await waitFor("the answer to end", async () => !(await chatView(session)).disabled.input);
      held = api.holdNextStream();
      await sendMessage(session, "Dritte Frage");
      await held.opened;
      held.event(token("Halb"));
      await answerConfirm(session, true);
      await historyAction(session, "Erster Chat", "Loeschen");
      await waitFor("the delete", () => api.received("DELETE", firstId).length === 1);
      await waitFor("a new chat", async () => (await chatView(session)).empty !== null);
    } finally {
      api.saveDelay = 0;
    }
    assert.equal(held.closed, true);
    const pending = saves()[saveCount];
    const deleted = api.received("DELETE", firstId)[0];
    assert.equal(pending.path, firstId);
    assert.ok(deleted.at >= pending.answeredAt, "the delete waited for the pending save");
    assert.equal(api.chats.some((chat) => `/chat/history/${chat.id}` === firstId), false);
    view = await chatView(session);
    assert.equal(view.history.some((entry) => entry.title === "Erster Chat"), false);
    assert.equal(view.turns.length, 0);

    // The next chat's save comes after anything the deleted one could still have saved.
    await sendMessage(session, "Neuer Chat");
    await waitFor("the new chat's save", () => saves().length === saveCount + 2);
    assert.notEqual(saves().at(-1).path, firstId, "nothing saved to the deleted chat");
    assert.equal(JSON.parse(saves().at(-1).body).messages[0].content, "Neuer Chat", "nothing saved after the delete");
    assert.equal(api.chats.some((chat) => `/chat/history/${chat.id}` === firstId), false);
  });
});
