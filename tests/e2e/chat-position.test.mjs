// Where the message list stands once an answer has ended, in the real
// program at the window's start size: at its end when it followed the
// streaming answer (a long answer in a resumed chat, a short one with a code
// card), where the user left it when they had scrolled up.
import { after, before, beforeEach, describe, test } from "node:test";
import assert from "node:assert/strict";
import {
  chatView,
  done,
  finishChatPage,
  historyAction,
  readyChatPage,
  reloadChatPage,
  savedChat,
  sendMessage,
  startChatPage,
  token,
  waitFor,
} from "./lib/standin-chat.mjs";
import { PluginApi, decorator, plugin, preview, reloadPlugins, showPage } from "./lib/standin-plugins.mjs";

// A saved chat of ten exchanges, each answer a few lines long.
function longChat() {
  const messages = [];
  for (let i = 1; i <= 10; i += 1) {
    messages.push({ role: "user", content: `Frage ${i}` });
    messages.push({ role: "assistant", content: Array.from({ length: 5 }, (_, line) => `Antwort ${i}.${line}`).join("\n") });
  }
  return savedChat("zehn", "Zehn Fragen", messages);
}

const THIRTY_LINES = Array.from({ length: 30 }, (_, line) => `Zeile ${line + 1} der langen Antwort mit etwas Text.\n`);

// The list's position, how far its end is below the visible bottom, and
// whether its last code card (if any) is coloured, read after two frames so
// that whatever the end of the answer started has been laid out.
function position(session) {
  return session.executeAsync(`
    const done = arguments[0];
    requestAnimationFrame(() => requestAnimationFrame(() => {
      const list = document.getElementById("chat-messages");
      const card = [...list.querySelectorAll(".chat-code-card")].at(-1);
      done({
        top: list.scrollTop,
        belowEnd: list.scrollHeight - list.scrollTop - list.clientHeight,
        scrolls: list.scrollHeight > list.clientHeight,
        colouredCard: card ? card.querySelectorAll("pre > code > span").length > 0 : null,
      });
    }));`);
}

describe("the message list's position after an answer", () => {
  let harness, api, session;

  before(async () => {
    ({ harness, api, session } = await startChatPage(import.meta.url, new PluginApi()));
  });

  after(() => finishChatPage({ harness, api, session }, "chat-position-last"));

  beforeEach(() => readyChatPage({ api, session }));

  // Resumes the long saved chat and sends a message answered by a held stream.
  async function resumeAndAsk() {
    api.chats = [longChat()];
    await reloadChatPage(session);
    await historyAction(session, "Zehn Fragen", "title");
    await waitFor("the resumed chat", async () => (await chatView(session)).turns.length === 20);
    const held = api.holdNextStream();
    await sendMessage(session, "Bitte dreißig Zeilen");
    await held.opened;
    return held;
  }

  // Streams the pieces one by one, each shown before the next is sent. A
  // fence that has closed is a code card by then: its code is compared, not
  // its header, backticks and info string.
  async function stream(held, pieces) {
    const withoutFences = (text) => text.replace(/```[^\n`]*\n/g, "").replace(/\r?\n?```/g, "");
    let shown = "";
    for (const piece of pieces) {
      held.event(token(piece));
      shown += piece;
      await waitFor("the piece on screen", async () => {
        const text = await session.execute(`
          const turn = [...document.querySelectorAll("#chat-messages > .chat-message")].at(-1);
          const body = turn.querySelector(":scope > p, :scope > .chat-decorated-content");
          return body.tagName === "P" ? body.textContent
            : [...body.children].map((part) => (part.querySelector("pre > code") ?? part).textContent).join("");`);
        return withoutFences(text) === withoutFences(shown);
      });
    }
  }

  // Ends the stream and waits until the answer is saved and the controls are back.
  async function finish(held) {
    const saves = () => api.received("PUT", /^\/chat\/history\//).length;
    const before = saves();
    held.event(done());
    held.end();
    await waitFor("the save", () => saves() === before + 1);
    await waitFor("the answer to end", async () => !(await chatView(session)).disabled.clear);
    await waitFor("the saved chat listed", async () => (await chatView(session)).history.length > 0);
  }

  test("a 30-line answer in a resumed chat of ten exchanges ends with the list at its end", async () => {
    const held = await resumeAndAsk();
    await stream(held, THIRTY_LINES);
    const streaming = await position(session);
    assert.ok(streaming.scrolls, "the chat is longer than the list");
    assert.ok(streaming.belowEnd <= 2, `while streaming the list follows its end (${streaming.belowEnd} px below)`);
    await finish(held);
    const ended = await position(session);
    assert.ok(Math.abs(ended.belowEnd) <= 2, `the answer's end is ${ended.belowEnd} px below the visible bottom`);
  });

  test("a short answer with a code card ends with the list at its end and the card coloured", async () => {
    api.decorators = [decorator()];
    await reloadPlugins(session);
    await showPage(session, "chat");
    await session.execute(`document.getElementById("clear-chat").click();`);
    const held = api.holdNextStream();
    await sendMessage(session, "Zeig Code");
    await held.opened;
    await stream(held, [
      "Hier ist das Beispiel:\n",
      "```ts\nconst wert = 1;\n",
      "function doppelt(x: number) {\n  return x * 2;\n}\n```\n",
      "Fertig.",
    ]);
    await finish(held);
    const ended = await position(session);
    assert.ok(ended.scrolls, "the answer is longer than the list");
    assert.ok(Math.abs(ended.belowEnd) <= 2, `the answer's end is ${ended.belowEnd} px below the visible bottom`);
    assert.equal(ended.colouredCard, true);
    api.decorators = [];
    await reloadPlugins(session);
    await showPage(session, "chat");
  });

  test("an answer ending while the user reads further up leaves what they read where it is", async () => {
    // The answer ends with a code card and a link preview, both added below what the user reads.
    const url = "https://handbuch.example/kapitel";
    api.decorators = [decorator()];
    api.plugins = [plugin("link-preview-plugin", { active: true, allowed_interfaces: ["web.preview"] })];
    api.previews.set(url, { value: preview(url) });
    await reloadPlugins(session);
    const held = await resumeAndAsk();
    await stream(held, [...THIRTY_LINES.slice(0, 20), "```ts\nconst wert = 1;\n```\n", `Mehr unter ${url}\n`]);
    // The user scrolls up to read an earlier answer while the stream pauses.
    const top = await session.execute(`
      const list = document.getElementById("chat-messages");
      list.scrollTop = Math.round(list.scrollHeight / 3);
      return list.scrollTop;`);
    await waitFor("the scroll to be seen", () =>
      session.executeAsync(`const done = arguments[0]; requestAnimationFrame(() => done(true));`),
    );
    const line = await session.execute(`
      const list = document.getElementById("chat-messages");
      const turn = [...list.children].find((child) => child.offsetTop + child.offsetHeight > list.scrollTop);
      return { text: turn.textContent, offset: turn.offsetTop - list.scrollTop };`);
    await finish(held);
    await waitFor("the link preview", () =>
      session.execute(`return document.querySelectorAll("#chat-messages .chat-link-preview").length === 1;`),
    );
    const ended = await position(session);
    assert.ok(Math.abs(ended.top - top) <= 2, `the list moved from ${top} to ${ended.top} px`);
    const still = await session.execute(`
      const list = document.getElementById("chat-messages");
      const turn = [...list.children].find((child) => child.textContent === arguments[0]);
      return turn.offsetTop - list.scrollTop;`, line.text);
    assert.ok(Math.abs(still - line.offset) <= 2);
    api.decorators = [];
    api.plugins = [];
    await reloadPlugins(session);
  });

});
