// A long history of saved chats in the sidebar: 20,000 small chats load while
// the page keeps answering, the list builds entries only near its view, is
// scrolled to its end and its last chat opens; by keyboard alone Tab and the
// arrow keys walk the entries past what was first built, and an entry's "⋮"
// menu opens, is walked and deletes its chat. A long saved chat resumes in
// slices with its progress shown and the page answering; a question sent
// meanwhile goes below the whole chat, and the save holds all of it.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { sizeWindow } from "./lib/layout.mjs";
import { KEYS, press } from "./lib/keys.mjs";
import { waitFor } from "./lib/poll.mjs";
import {
  ChatApi,
  answerConfirm,
  finishChatPage,
  historyAction,
  savedChat,
  sendMessage,
  startChatPage,
} from "./lib/standin-chat.mjs";
import { ANSWERING_PROBE, holdHistory, smallChats } from "./lib/standin-history.mjs";

const COUNT = 20000;
// The sidebar is a column of its own at this width (no slide-in menu).
const WIDE = { width: 1366, height: 768 };
// The longest the page's timer may wait while the history comes in, reading
// the answer itself included; the list of every chat took seconds.
const ANSWERING_MS = 1500;
// Entries near the view are built; all 20,000 once were.
const MOST_ENTRIES = 200;

// The focused control of the history: its entry's title and what it is.
const focusedEntry = (session) =>
  session.execute(`
    const active = document.activeElement;
    const entry = active?.closest("#chat-history-list .chat-history-entry");
    if (!entry) return active?.localName ?? null;
    const kind = active.matches(".chat-history-title") ? "title"
      : active.matches(".chat-history-menu-button") ? "menu" : active.textContent;
    const list = document.getElementById("chat-history-list").getBoundingClientRect();
    const box = active.getBoundingClientRect();
    const seen = box.top >= list.top - 1 && box.bottom <= list.bottom + 1;
    return [entry.querySelector(".chat-history-title").textContent, kind, seen];`);

const entriesBuilt = (session) => session.execute(`return document.querySelectorAll(".chat-history-entry").length;`);

describe("a long history", () => {
  let page;
  let session;

  before(async () => {
    page = await startChatPage(import.meta.url, new ChatApi());
    ({ session } = page);
    await sizeWindow(session, WIDE.width, WIDE.height);
    const handle = await session.command("GET", "/window");
    await session.command("POST", "/window", { handle });
  });

  after(() => finishChatPage(page, "history"));

  // Each test starts from a freshly loaded history of 20,000 chats, the
  // page's timer watched from before the answer came.
  async function loadLongHistory(chats = smallChats(COUNT)) {
    page.api.requests = [];
    const held = holdHistory(page.api, chats);
    await session.execute(`window.__e2eOld = true; location.reload();`);
    await held.arrived;
    await waitFor("the new page", () => session.execute(`return !window.__e2eOld && !!document.getElementById("chat-history-list");`));
    await session.execute(ANSWERING_PROBE);
    held.release();
    await waitFor(
      "the newest chat listed",
      () =>
        session.execute(
          `return document.querySelector("#chat-history-list .chat-history-title")?.textContent === arguments[0];`,
          chats[0].title,
        ),
      { timeout: 60000 },
    );
  }

  test("20,000 chats load with the page answering, scroll to their end, and the last one opens", async () => {
    await loadLongHistory();
    const probe = await session.execute(`return window.__answering;`);
    assert.ok(probe.ticks > 0, "the timer ticked");
    assert.ok(probe.longest < ANSWERING_MS, `longest wait of the page's timer: ${Math.round(probe.longest)} ms`);
    assert.ok((await entriesBuilt(session)) <= MOST_ENTRIES, `${await entriesBuilt(session)} entries built`);

    // Down to the end in large steps, as a dragged scroll bar goes.
    await session.execute(ANSWERING_PROBE);
    await waitFor(
      "the oldest chat listed",
      () =>
        session.execute(`
          const list = document.getElementById("chat-history-list");
          list.scrollTop += list.clientHeight * 40;
          const last = [...list.querySelectorAll(".chat-history-title")].at(-1);
          return last?.textContent === "Chat 1" && last.getBoundingClientRect().bottom <= list.getBoundingClientRect().bottom + 1;`),
      { timeout: 60000 },
    );
    const scrolled = await session.execute(`return window.__answering;`);
    assert.ok(scrolled.longest < ANSWERING_MS, `longest wait while scrolling: ${Math.round(scrolled.longest)} ms`);
    assert.ok((await entriesBuilt(session)) <= MOST_ENTRIES, `${await entriesBuilt(session)} entries built`);

    await historyAction(session, "Chat 1", "title");
    await waitFor("the oldest chat resumed", () =>
      session.execute(`return document.getElementById("chat-state").textContent === "Chat fortgesetzt: Chat 1";`),
    );
    const shown = await session.execute(`
      const entry = document.querySelector("#chat-history-list .chat-history-entry.active");
      return [entry?.querySelector(".chat-history-title").textContent,
        [...document.querySelectorAll("#chat-messages > .chat-message")].map((turn) => turn.querySelector("p, .chat-decorated-content")?.textContent.slice(0, 8))];`);
    assert.deepEqual(shown, ["Chat 1", ["Frage 1:", "Die Antw"]]);
  });

  test("by keyboard alone, Tab and the arrow keys walk past the entries first built, and an entry's menu works", async () => {
    await loadLongHistory();
    await answerConfirm(session, true);
    await session.execute(`document.querySelector("#chat-history-list .chat-history-title").focus();`);
    assert.deepEqual(await focusedEntry(session), [`Chat ${COUNT}`, "title", true]);

    // Tab goes title, menu button, next title: 50 entries down, beyond the first built.
    const first = await entriesBuilt(session);
    const steps = Math.max(50, first + 5);
    for (let step = 0; step < steps * 2; step += 1) await press(session, KEYS.tab);
    assert.deepEqual(await focusedEntry(session), [`Chat ${COUNT - steps}`, "title", true]);
    await press(session, KEYS.tab, { shift: true });
    assert.deepEqual(await focusedEntry(session), [`Chat ${COUNT - steps + 1}`, "menu", true]);

    // The arrow keys go from entry to entry on the same control.
    for (let step = 0; step < steps; step += 1) await press(session, KEYS.down);
    assert.deepEqual(await focusedEntry(session), [`Chat ${COUNT - 2 * steps + 1}`, "menu", true]);
    await press(session, KEYS.up);
    const target = `Chat ${COUNT - 2 * steps + 2}`;
    assert.deepEqual(await focusedEntry(session), [target, "menu", true]);

    // Its menu: Enter opens it, Tab walks it, Enter on "Loeschen" deletes the chat.
    await press(session, KEYS.enter);
    await press(session, KEYS.tab);
    assert.deepEqual(await focusedEntry(session), [target, "Exportieren", true]);
    await press(session, KEYS.tab);
    assert.deepEqual(await focusedEntry(session), [target, "Loeschen", true]);
    await press(session, KEYS.enter);
    await waitFor("the delete", () => page.api.received("DELETE", `/chat/history/chat-${COUNT - 2 * steps + 2}`).length === 1);
    await waitFor("the chat gone from the list", () =>
      session.execute(
        `return ![...document.querySelectorAll(".chat-history-title")].some((title) => title.textContent === arguments[0]);`,
        target,
      ),
    );
    assert.ok((await entriesBuilt(session)) <= MOST_ENTRIES);
  });

  // 200 turns of 50 KB: laid out at once they held the page for seconds.
  const TURNS = 200;
  const longChat = () =>
    savedChat(
      "long-chat",
      "Langer Chat",
      Array.from({ length: TURNS }, (_, n) => ({
        role: n % 2 === 0 ? "user" : "assistant",
        content: `Teil ${n}\n` + "Ein Absatz über die Einrichtung des Dienstes und seine Folgen. ".repeat(800),
      })),
    );
  const RECORD_STATES = `
    window.__states = [];
    new MutationObserver(() => window.__states.push(document.getElementById("chat-state").textContent))
      .observe(document.getElementById("chat-state"), { childList: true, characterData: true, subtree: true });`;
  const turnHeads = (session) =>
    session.execute(`return [...document.querySelectorAll("#chat-messages > .chat-message")]
      .map((turn) => {
        const text = turn.querySelector("p, .chat-decorated-content")?.textContent ?? "";
        return /^Teil \\d+/.exec(text)?.[0] ?? text.slice(0, 20);
      });`);

  test("a long saved chat resumes in slices with its progress shown, the page answering", async () => {
    await loadLongHistory([longChat()]);
    await session.execute(RECORD_STATES + ANSWERING_PROBE);
    await historyAction(session, "Langer Chat", "title");
    await waitFor(
      "the chat resumed",
      () => session.execute(`return document.getElementById("chat-state").textContent === "Chat fortgesetzt: Langer Chat";`),
      { timeout: 120000 },
    );
    const { longest } = await session.execute(`return window.__answering;`);
    assert.ok(longest < ANSWERING_MS, `longest wait of the page's timer: ${Math.round(longest)} ms`);
    const states = await session.execute(`return window.__states;`);
    assert.ok(
      states.some((text) => /^Chat wird geladen: \d+ von 200 Nachrichten …$/.test(text)),
      JSON.stringify(states),
    );
    const heads = await turnHeads(session);
    assert.equal(heads.length, TURNS);
    assert.deepEqual([heads[0], heads.at(-1)], ["Teil 0", "Teil 199"]);
  });

  test("a question sent while a long chat resumes goes below all of it, and the save holds all of it", async () => {
    await loadLongHistory([longChat()]);
    await historyAction(session, "Langer Chat", "title");
    await sendMessage(session, "Weiter");
    await waitFor("the save", () => page.api.received("PUT", "/chat/history/long-chat").length === 1, { timeout: 120000 });
    const heads = await turnHeads(session);
    assert.equal(heads.length, TURNS + 2);
    assert.deepEqual(heads.slice(-3), ["Teil 199", "Weiter", "Hallo"]);
    const saved = JSON.parse(page.api.received("PUT", "/chat/history/long-chat")[0].body);
    assert.equal(saved.messages.length, TURNS + 2);
    assert.deepEqual(saved.messages.slice(-2), [
      { role: "user", content: "Weiter" },
      { role: "assistant", content: "Hallo" },
    ]);
  });
});
