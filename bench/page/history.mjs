// Saved chats from the real page, in one program run:
// - the load of a history of small chats (about 700 bytes each) of 10, 50 and
//   100 MB: from the answer let go to the newest chat listed, the longest wait
//   of a 20-ms page timer meanwhile (target: 200 ms, apart from reading the
//   answer itself), the web processes' peak resident memory over the size of
//   the history, and the elements of the page; beside it the reference, the
//   same JSON text parsed alone in the same page (its growth over its size);
// - one saved chat of 25, 50 and 100 MB resumed and saved again after one more
//   answer: the time to "Chat fortgesetzt" with the timer's longest wait and
//   the memory's growth meanwhile, then the time from the send to the stored
//   chat back in the list with the timer's longest wait, and the peak memory
//   of both over the chat's size (aim: at most 6).
// Memory is VmRSS of every web process of the program, sampled every 50 ms,
// its growth from just before the answer was let go.
// Writes history.json to the artefacts. Start it through bench/page/run.sh.
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { parseArgs } from "node:util";
import { Harness } from "../../tests/e2e/lib/harness.mjs";
import { ChatApi, openChatPage, savedChat, sendMessage, waitFor } from "../../tests/e2e/lib/standin-chat.mjs";
import {
  ANSWERING_PROBE,
  holdHistory,
  sampleWebMemory,
  smallChats,
  webProcessBytes,
} from "../../tests/e2e/lib/standin-history.mjs";
import { sized } from "../short.mjs";

// `--part history` or `--part chat` runs one half alone.
const { values: options } = parseArgs({ options: { part: { type: "string", default: "both" } } });
const MB = 1000 * 1000;
const historySizes = options.part === "chat" ? [] : sized([10, 50, 100], [2]);
const chatSizes = options.part === "history" ? [] : sized([25, 50, 100], [2]);
const LONG = { timeout: 600000, interval: 100 };
const round = (value, digits = 1) => Number(value.toFixed(digits));

// One long chat: questions and answers of about 100 KB of lines each.
function longChat(bytes) {
  const line = "Dieser Absatz beschreibt einen Schritt der Einrichtung und seine Folgen im Detail. ";
  const content = `${line.repeat(12)}\n\n`.repeat(100);
  const messages = [];
  for (let size = 0; size < bytes; size += content.length) {
    messages.push({ role: messages.length % 2 === 0 ? "user" : "assistant", content });
  }
  if (messages.length % 2 === 1) messages.push({ role: "assistant", content });
  return savedChat("long-chat", "Langer Chat", messages);
}

const harness = await Harness.start(import.meta.url);
const api = await new ChatApi().start();
try {
  const { run, session } = await openChatPage(harness, api);
  const pid = run.pid();
  const probe = () => session.execute(`return window.__answering;`);

  // Loads the page again with `chats` as its history, the answer held until
  // the probe runs; yields the answer's size and the growth of the web
  // processes until `listed` holds.
  async function loadHistory(chats, listed) {
    const held = holdHistory(api, chats);
    await session.execute(`window.__e2eOld = true; location.reload();`);
    await held.arrived;
    await waitFor("the new page", () => session.execute(`return !window.__e2eOld;`), LONG);
    await session.execute(ANSWERING_PROBE);
    const before = webProcessBytes(pid);
    const memory = sampleWebMemory(pid);
    const start = Date.now();
    held.release();
    await waitFor("the history listed", listed, LONG);
    return { bytes: held.bytes, ms: Date.now() - start, growth: memory.stop() - before };
  }

  const historyResults = {};
  const perChat = Buffer.byteLength(JSON.stringify(smallChats(1))) - 1;
  for (const size of historySizes) {
    const chats = smallChats(Math.round((size * MB) / perChat));
    const newest = chats[0].title;
    const load = await loadHistory(chats, () =>
      session.execute(`return document.querySelector("#chat-history-list .chat-history-title")?.textContent === arguments[0];`, newest),
    );
    const { longest } = await probe();
    const elements = await session.execute(`return document.getElementsByTagName("*").length;`);
    // The reference: the same text parsed alone, in the same page.
    const reference = await session.executeAsync(
      `const [count, done] = arguments;
       const answer = "Die Antwort fasst die Frage zusammen und nennt die nächsten Schritte. ".repeat(6).trim();
       const chats = [];
       for (let n = count; n >= 1; n -= 1) chats.push({ id: "chat-" + n, title: "Chat " + n,
         created_at: "2026-12-01T10:00:00Z", updated_at: "2026-12-01T10:00:00Z",
         messages: [{ role: "user", content: "Frage " + n + ": Wie richte ich den lokalen Dienst ein?" }, { role: "assistant", content: answer }] });
       window.__referenceText = JSON.stringify(chats);
       setTimeout(() => done(window.__referenceText.length), 500);`,
      chats.length,
    );
    const before = webProcessBytes(pid);
    const memory = sampleWebMemory(pid);
    const parseMs = await session.execute(
      `const start = performance.now(); window.__referenceValue = JSON.parse(window.__referenceText); return performance.now() - start;`,
    );
    await new Promise((resolve) => setTimeout(resolve, 500));
    const parsedGrowth = memory.stop() - before;
    await session.execute(`window.__referenceText = null; window.__referenceValue = null;`);
    historyResults[`${size} MB`] = {
      chats: chats.length,
      bytes: load.bytes,
      load_ms: load.ms,
      longest_wait_ms: Math.round(longest),
      web_growth_mb: round(load.growth / MB),
      web_growth_per_history_size: round(load.growth / load.bytes),
      elements,
      reference_parse_ms: Math.round(parseMs),
      reference_parse_growth_per_size: round(parsedGrowth / reference),
    };
    console.error(`history ${size} MB`, JSON.stringify(historyResults[`${size} MB`]));
  }

  const chatResults = {};
  for (const size of chatSizes) {
    const chat = longChat(size * MB);
    await loadHistory([chat], () => session.execute(`return !!document.querySelector("#chat-history-list .chat-history-title");`));
    await session.execute(ANSWERING_PROBE);
    const before = webProcessBytes(pid);
    const memory = sampleWebMemory(pid);
    let start = Date.now();
    await session.execute(`document.querySelector("#chat-history-list .chat-history-title").click();`);
    await waitFor(
      "the chat resumed",
      () => session.execute(`return document.getElementById("chat-state").textContent === "Chat fortgesetzt: Langer Chat";`),
      LONG,
    );
    const resumeMs = Date.now() - start;
    const resumeWait = (await probe()).longest;
    const resumeGrowth = memory.stop() - before;
    await session.execute(ANSWERING_PROBE);
    const saveMemory = sampleWebMemory(pid);
    await session.execute(`
      window.__saved = false;
      new MutationObserver(() => { window.__saved = true; }).observe(document.getElementById("chat-history-list"), { childList: true });`);
    api.requests = [];
    start = Date.now();
    await sendMessage(session, "Weiter");
    // A save that fails (the stored chat's answer past its bound) ends the wait with its text.
    const saved = await waitFor(
      "the chat saved and listed, or the save failed",
      () =>
        session.execute(`const state = document.getElementById("chat-state").textContent;
          const failed = /^Chat konnte nicht gespeichert werden|^Die Antwort der API ist größer/.test(state);
          return window.__saved ? "saved" : failed && state;`),
      LONG,
    );
    const saveMs = Date.now() - start;
    const growth = saveMemory.stop() - before;
    const put = api.received("PUT", "/chat/history/long-chat")[0];
    const saveWait = (await probe()).longest;
    chatResults[`${size} MB`] = {
      messages: chat.messages.length,
      bytes: Buffer.byteLength(JSON.stringify(chat)),
      saved_bytes: Buffer.byteLength(put?.body ?? ""),
      resume_ms: resumeMs,
      resume_longest_wait_ms: Math.round(resumeWait),
      resume_web_growth_per_chat_size: round(resumeGrowth / (size * MB)),
      saved,
      send_to_saved_ms: saveMs,
      save_longest_wait_ms: Math.round(saveWait),
      web_growth_mb: round(growth / MB),
      web_growth_per_chat_size: round(growth / (size * MB)),
    };
    console.error(`chat ${size} MB`, JSON.stringify(chatResults[`${size} MB`]));
    await session.execute(`document.getElementById("clear-chat").click();`);
  }

  const summary = { history: historyResults, resume_and_save: chatResults };
  writeFileSync(join(harness.artifacts, "history.json"), `${JSON.stringify(summary, null, 2)}\n`);
  console.log(JSON.stringify(summary, null, 2));
} finally {
  await api.stop();
  await harness.stop();
}
