// How the page puts changing data on screen: a long streamed answer is laid
// out as the one paragraph it is, and a poll round touches only what changed.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { statusReport } from "./lib/api.mjs";
import {
  ChatApi,
  chatView,
  done,
  finishChatPage,
  frame,
  sendMessage,
  startChatPage,
  token,
  waitFor,
} from "./lib/standin-chat.mjs";
import { showView } from "./lib/views.mjs";

describe("rendering", () => {
  let harness, api, session;

  before(async () => {
    ({ harness, api, session } = await startChatPage(import.meta.url, new ChatApi()));
  });

  after(() => finishChatPage({ harness, api, session }));

  // The answer's height, and the height of its text as one paragraph in its place
  // (inline text nodes, which break lines as one text would) keeping every space.
  const layoutOfLastAnswer = () =>
    session.execute(`
      const answer = document.querySelector("#chat-messages > .chat-message.assistant:last-child p");
      const shown = answer.getBoundingClientRect().height;
      const nodes = [...answer.childNodes];
      const text = answer.textContent;
      const className = answer.className;
      answer.className = "";
      answer.style.whiteSpace = "pre-wrap";
      answer.replaceChildren();
      for (let at = 0; at < text.length; at += 4096) answer.append(document.createTextNode(text.slice(at, at + 4096)));
      const whole = answer.getBoundingClientRect().height;
      answer.replaceChildren(...nodes);
      answer.style.whiteSpace = "";
      answer.className = className;
      return { shown, whole, text };`);

  const cases = [
    { name: "words without line feeds", piece: (i) => `wort${i} ` },
    { name: "one unbroken token", piece: (i) => `x${i % 10}` },
    { name: "lines of words", piece: (i) => (i % 40 === 39 ? "Zeile.\n" : `w${i} `) },
    // Single spaces first, then runs of spaces, indented lines and tabs, which must all be kept.
    {
      name: "words, then runs of spaces",
      piece: (i) => (i % 60 === 59 ? "\n" : i < 1000 ? `w${i} ` : i % 60 === 0 ? `\t   w${i}` : `   w${i}`),
    },
  ];
  for (const { name, piece } of cases) {
    test(`a long answer (${name}) shows its whole text with the line breaks of one paragraph`, async () => {
      const pieces = Array.from({ length: 12000 }, (_, i) => piece(i));
      const expected = pieces.join("");
      const held = api.holdNextStream();
      await sendMessage(session, "Lang");
      await held.opened;
      // Many small writes, so the answer grows over many frames.
      for (let start = 0; start < pieces.length; start += 400) {
        held.send(pieces.slice(start, start + 400).map((text) => frame(token(text))).join(""));
      }
      // While it streams, what is shown is a prefix of the answer and breaks where the paragraph would.
      const midway = await waitFor("part of the answer on screen", async () => {
        const layout = await layoutOfLastAnswer();
        return layout.text.length > 20000 && layout;
      });
      assert.ok(expected.startsWith(midway.text));
      assert.equal(midway.shown, midway.whole);
      held.event(done());
      held.end();
      await waitFor("the answer to end", async () => !(await chatView(session)).disabled.send);
      const layout = await layoutOfLastAnswer();
      assert.equal(layout.text, expected);
      assert.equal(layout.shown, layout.whole);
    });
  }

  // Spaces hang at a line's end and never wrap: without a bound on such a
  // line's block, every frame laid the whole answer out again.
  test("an answer that stays one line (a brace, then only spaces) is shown whole in bounded blocks", async () => {
    const expected = `{${" ".repeat(150000)}x`;
    const held = api.holdNextStream();
    await sendMessage(session, "Leer");
    await held.opened;
    for (let start = 0; start < expected.length; start += 4096) {
      held.send(frame(token(expected.slice(start, start + 4096))));
    }
    held.event(done());
    held.end();
    await waitFor("the answer to end", async () => !(await chatView(session)).disabled.send);
    const shown = await session.execute(`
      const answer = document.querySelector("#chat-messages > .chat-message.assistant:last-child p");
      return { text: answer.textContent, blocks: [...answer.querySelectorAll(".answer-block")].map((block) => block.textContent.length) };`);
    assert.equal(shown.text, expected);
    assert.ok(shown.blocks.length > 1 && Math.max(...shown.blocks) <= 64 * 1024, `block lengths ${shown.blocks}`);
  });

  test("a poll round keeps what did not change and updates what did", async () => {
    await showView(session, "chat");
    // Marks every inspector panel, then waits for a poll that reports a new CPU load.
    await session.execute(`for (const panel of document.querySelectorAll("#inspector-content > *")) panel.__kept = true;`);
    api.json("GET", "/status", () =>
      statusReport({ system_metrics: { ...statusReport().system_metrics, cpu_usage_percent: 77.7 } }),
    );
    await waitFor(
      "the new CPU load in the status bar",
      async () => (await session.execute(`return document.getElementById("footer-cpu").textContent;`)) === "CPU 77.7%",
      { timeout: 15000 },
    );
    const panels = await session.execute(`return [...document.querySelectorAll("#inspector-content > *")].map((panel) => ({
      title: panel.querySelector("h3").textContent, kept: panel.__kept === true,
      cpu: panel.querySelector(".resource-cpu strong")?.textContent ?? null }));`);
    const resources = panels.find((panel) => panel.title === "Systemressourcen");
    assert.equal(resources.cpu, "77.7%");
    assert.ok(panels.every((panel) => panel.kept), JSON.stringify(panels));
  });
});
