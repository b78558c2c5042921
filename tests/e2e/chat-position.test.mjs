// Where the message list stands once an answer has ended, and while the
// link previews of a resumed chat arrive, in the real program at the
// window's start size: at its end when it followed it (a long answer in a
// resumed chat, a short one with a code card, the last answer's preview),
// with the turn the user reads where it was when they had scrolled up.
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
import { sizeWindow } from "./lib/layout.mjs";
import { PluginApi, decorator, plugin, preview, reloadPlugins } from "./lib/standin-plugins.mjs";
import { showView } from "./lib/views.mjs";

// A saved chat of ten exchanges, each answer a few lines long.
function longChat() {
  const messages = [];
  for (let i = 1; i <= 10; i += 1) {
    messages.push({ role: "user", content: `Frage ${i}` });
    messages.push({ role: "assistant", content: Array.from({ length: 5 }, (_, line) => `Antwort ${i}.${line}`).join("\n") });
  }
  return savedChat("zehn", "Zehn Fragen", messages);
}

// The same chat with an address of its own in every answer.
const address = (i) => `https://handbuch.example/kapitel-${i}`;
function linkedChat() {
  const messages = longChat().messages.map((message, k) =>
    message.role === "assistant" ? { ...message, content: `${message.content}\nMehr unter ${address(k / 2 + 0.5)}` } : message,
  );
  return savedChat("links", "Zehn Links", messages);
}

// A reading of the page once it holds still: taken after two frames, again
// until two in a row agree. Turns that come into view are laid out a frame
// or two after a scroll, and the list keeps the turn read in place
// meanwhile; a script may see the layout in between, the user does not.
async function settled(session, body) {
  let last;
  let seen;
  await waitFor("the list to hold still", async () => {
    last = seen;
    seen = await session.executeAsync(`
      const done = arguments[0];
      requestAnimationFrame(() => requestAnimationFrame(() => done((() => { ${body} })())));`);
    return seen === last;
  });
  return seen;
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
    await showView(session, "chat");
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
    await showView(session, "chat");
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
    await session.execute(`
      const list = document.getElementById("chat-messages");
      list.scrollTop = Math.round(list.scrollHeight / 3);`);
    // Turns that come into view are laid out a frame or two after the scroll,
    // and the list keeps the turn read in place meanwhile: what the user reads
    // is where the list stands once that has settled.
    const top = await settled(session, `return document.getElementById("chat-messages").scrollTop;`);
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

  test("link previews arriving in a resumed chat show at the end while the list follows it, and keep the turn read in place once scrolled up", async () => {
    api.plugins = [plugin("link-preview-plugin", { active: true, allowed_interfaces: ["web.preview"] })];
    const gates = [];
    for (let i = 1; i <= 10; i += 1) {
      api.previews.set(address(i), { value: preview(address(i)) });
      gates.push(api.hold(address(i)));
    }
    api.chats = [linkedChat()];
    await reloadChatPage(session);
    await historyAction(session, "Zehn Links", "title");
    await waitFor("the resumed chat", async () => (await chatView(session)).turns.length === 20);
    await waitFor("the ten preview requests", () => api.received("POST", /link-preview$/).length === 10);
    const cards = () => session.execute(`return document.querySelectorAll("#chat-messages .chat-link-preview").length;`);

    // At the end: the last answer's preview arrives and shows there.
    gates[9].open();
    await waitFor("the last answer's preview", async () => (await cards()) === 1);
    const followed = await position(session);
    assert.ok(Math.abs(followed.belowEnd) <= 2, `the list stands ${followed.belowEnd} px above its end`);

    // The user scrolls up to read the eighth question, the seventh answer's end just above it.
    const read = () =>
      settled(
        session,
        `const list = document.getElementById("chat-messages");
        const turn = [...list.children].find((child) => child.textContent.includes("Frage 8"));
        return Math.round(turn.getBoundingClientRect().top - list.getBoundingClientRect().top);`,
      );
    await session.execute(`
      const list = document.getElementById("chat-messages");
      const turn = [...list.children].find((child) => child.textContent.includes("Frage 8"));
      list.scrollTop += turn.getBoundingClientRect().top - list.getBoundingClientRect().top - 40;`);
    const before = await read();
    assert.ok(before > 0 && before < 100, `the eighth question stands ${before} px below the list's top`);

    // Every preview above it arrives: the seventh answer's lies between what shows of it and the question.
    for (const gate of gates.slice(0, 9)) gate.open();
    await waitFor("all previews", async () => (await cards()) === 10);
    const arrived = await read();
    await harness.screenshot(session, "chat-position-previews-above");
    assert.ok(Math.abs(arrived - before) <= 2, `the eighth question moved from ${before} to ${arrived} px`);
    // A lower window, then the start size again: the list changes its height below what is read.
    for (const [width, height] of [
      [1100, 640],
      [1100, 760],
    ]) {
      await sizeWindow(session, width, height);
      const resized = await read();
      assert.ok(Math.abs(resized - before) <= 2, `at ${width} x ${height} the eighth question stands at ${resized} px, not ${before}`);
    }
    api.plugins = [];
    await reloadPlugins(session);
  });
});
