// Long chat answers from the real page, in one program run: 0.7 MB and 7 MB
// answers (the larger within the page's bound of 8,000,000 characters on one
// answer), with and without spaces, streamed as fast as the stand-in can.
// For each: the time from the first to the last character on screen, the
// longest frame while it streamed, and the larger time against the smaller
// (target: at most 12x, that is, proportional to the size; no frame over 50 ms),
// and how many of its frames took longer.
// Writes long-answers.json to the artefacts. Start it through bench/page/run.sh.
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { Harness } from "../../tests/e2e/lib/harness.mjs";
import { ChatApi, chatView, click, done, frame, openChatPage, sendMessage, token, waitFor } from "../../tests/e2e/lib/standin-chat.mjs";
import { sized } from "../short.mjs";

const MB = 1024 * 1024;
const PIECE = 100;

function answerBody(bytes, spaces) {
  const word = spaces ? "wort " : "xxxxx";
  const content = word.repeat(PIECE / word.length);
  const count = Math.round(bytes / PIECE);
  return { body: frame(token(content)).repeat(count) + frame(done()), length: count * PIECE };
}

// Counts the shown characters from the lengths of the answer's text nodes
// (never a text copied out of them, which would make the watching itself grow
// with the answer) and the longest gap between two frames.
const WATCH = `
  const [length] = arguments;
  const list = document.getElementById("chat-messages");
  const speed = (window.__benchSpeed = { first: null, last: null, longestFrame: 0, frames: 0, over50: 0 });
  let previous = null;
  // Frames while it streams: the one after the last character also holds
  // the finished answer's own work.
  const tick = (now) => {
    if (speed.last !== null) return;
    if (previous !== null && speed.first !== null) {
      speed.longestFrame = Math.max(speed.longestFrame, now - previous);
      speed.frames += 1;
      if (now - previous > 50) speed.over50 += 1;
    }
    previous = now;
    requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
  const shownLength = () => {
    const answer = list.querySelector(".chat-message.assistant:last-child p");
    if (!answer) return 0;
    let total = 0;
    const walker = document.createTreeWalker(answer, NodeFilter.SHOW_TEXT);
    while (walker.nextNode()) total += walker.currentNode.length;
    return total;
  };
  const observer = new MutationObserver(() => {
    const shown = shownLength();
    if (shown === 0) return;
    const now = performance.now();
    if (speed.first === null) speed.first = now;
    if (shown >= length) {
      speed.last = now;
      observer.disconnect();
    }
  });
  observer.observe(list, { subtree: true, childList: true, characterData: true });`;

const harness = await Harness.start(import.meta.url);
const api = await new ChatApi().start();
try {
  const { session } = await openChatPage(harness, api);
  const results = {};
  const sizes = (process.env.BENCH_SIZES ?? sized("0.7,7", "0.1")).split(",").map(Number);
  for (const spaces of [true, false]) {
    for (const size of sizes) {
      const { body, length } = answerBody(size * MB, spaces);
      api.chatStream = (request, res) => {
        res.writeHead(200, { "Content-Type": "text/event-stream" });
        res.end(body);
      };
      await session.execute(WATCH, length);
      await sendMessage(session, "Lang");
      const speed = await waitFor(
        "the whole answer on screen",
        () => session.execute("return window.__benchSpeed.last !== null && window.__benchSpeed;"),
        { timeout: 300000, interval: 250 },
      );
      await waitFor("the answer to end", async () => !(await chatView(session)).disabled.clear, { timeout: 60000 });
      await click(session, "#clear-chat");
      const name = `${size}MB ${spaces ? "with spaces" : "without spaces"}`;
      results[name] = {
        ms: Math.round(speed.last - speed.first),
        longest_frame_ms: Math.round(speed.longestFrame),
        frames: speed.frames,
        frames_over_50_ms: speed.over50,
      };
      console.error(name, JSON.stringify(results[name]));
    }
  }
  const [small, large] = sizes;
  for (const kind of sizes.length === 2 ? ["with spaces", "without spaces"] : []) {
    results[`${large}MB/${small}MB ${kind}`] = Number(
      (results[`${large}MB ${kind}`].ms / results[`${small}MB ${kind}`].ms).toFixed(2),
    );
  }
  writeFileSync(join(harness.artifacts, "long-answers.json"), `${JSON.stringify(results, null, 2)}\n`);
  console.log(JSON.stringify(results, null, 2));
} finally {
  await api.stop();
  await harness.stop();
}
