// The page's bound on one answer, in the real program: an answer that
// would grow past it ends there with its failure text, keeps what came on
// screen, is not saved, and the list stays at its end.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { ChatApi, finishChatPage, sendMessage, startChatPage, token, waitFor } from "./lib/standin-chat.mjs";

const ANSWER_LIMIT = 8_000_000;
const TOO_LONG = "Die Antwort ist länger als 8 Millionen Zeichen und wurde abgebrochen.";

describe("the bound on one answer", () => {
  let harness, api, session;

  before(async () => {
    ({ harness, api, session } = await startChatPage(import.meta.url, new ChatApi()));
  });

  after(() => finishChatPage({ harness, api, session }, "chat-bound-last"));

  test("an answer past the bound ends there: what came stays with the failure text, nothing is saved", async () => {
    await session.execute(`document.getElementById("clear-chat").click();`);
    const piece = "abcdefghij".repeat(6_554);
    const frames = Buffer.from(`data: ${JSON.stringify(token(piece))}\n\n`.repeat(16));
    let written = 0;
    let closed = false;
    api.chatStream = (request, res) => {
      res.writeHead(200, { "Content-Type": "text/event-stream" });
      res.on("close", () => {
        closed = true;
      });
      // Writes without end until the page drops the stream.
      const pump = () => {
        while (!closed) {
          written += 16 * piece.length;
          if (!res.write(frames)) return void res.once("drain", pump);
        }
      };
      pump();
    };
    const savesBefore = api.received("PUT", /^\/chat\/history\//).length;
    await sendMessage(session, "Ohne Ende");
    // Only the controls and the state line are read meanwhile: the answer's text is too long to copy at every look.
    const state = await waitFor(
      "the answer to fail",
      () =>
        session.execute(`return !document.getElementById("clear-chat").disabled &&
          document.getElementById("chat-state").textContent;`),
      { timeout: 420000, interval: 500 },
    );
    assert.equal(state, TOO_LONG);
    await waitFor("the page to drop the stream", () => closed);
    assert.ok(written > ANSWER_LIMIT);
    const answer = await session.execute(`
      const answer = [...document.querySelectorAll("#chat-messages > .chat-message.assistant")].at(-1).querySelector("p");
      let length = 0;
      const walker = document.createTreeWalker(answer, NodeFilter.SHOW_TEXT);
      while (walker.nextNode()) length += walker.currentNode.length;
      return { length, failed: answer.classList.contains("failed"), start: answer.firstChild.textContent.slice(0, 20),
               last: answer.lastElementChild?.textContent ?? null };`);
    assert.deepEqual(answer, {
      length: ANSWER_LIMIT + TOO_LONG.length,
      failed: true,
      start: "abcdefghijabcdefghij",
      last: TOO_LONG,
    });
    assert.equal(api.received("PUT", /^\/chat\/history\//).length, savesBefore);
    const belowEnd = await session.execute(`const list = document.getElementById("chat-messages");
      return list.scrollHeight - list.scrollTop - list.clientHeight;`);
    assert.ok(Math.abs(belowEnd) <= 2, `the failure's end is ${belowEnd} px below the visible bottom`);
    // The page answers at once again.
    api.chatStream = api.defaultStream;
    await sendMessage(session, "Und jetzt?");
    await waitFor("the next answer", () =>
      session.execute(`return document.querySelector("#chat-messages > .chat-message:last-child p")?.textContent === "Hallo";`),
    );
  });
});
