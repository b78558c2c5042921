// Chat stream benchmark from the real page, in one program run: the stand-in
// streams an answer of 5,000 tokens as fast as it can. The headline is the
// time from sending (the chat form's submit) to the whole answer on screen,
// against the bridge alone handing the same body to the page from its
// request to the last piece (target: at most 1.5x); beside it the processor
// time of the program's processes over each (the page's round against the
// bridge's). Both spans hold the same HTTP exchange and the whole body, so
// neither is ever 0 and their ratio means the same in every run. Also given:
// the first to the last token on screen (0 ms when every piece arrives before
// the first frame that shows the answer) and the page's first piece to the
// last token on screen.
// Writes chat-stream.json to the artefacts. Start it through bench/page/run.sh.
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { parseArgs } from "node:util";
import { Harness } from "../../tests/e2e/lib/harness.mjs";
import { ChatApi, chatView, click, done, frame, openChatPage, sendMessage, token, waitFor } from "../../tests/e2e/lib/standin-chat.mjs";
import { INVOKE } from "../http/bridge-invoke.mjs";
import { sized } from "../short.mjs";
import { treeCpuMs } from "./process-cpu.mjs";

const { values: options } = parseArgs({ options: { runs: { type: "string", default: sized("7", "1") } } });
const ROUNDS = Number(options.runs);
const TOKENS = sized(5000, 500);

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
// The page's clock is coarse; a tenth of a millisecond is all it tells.
const ms = (value) => Number(value.toFixed(1));

const body = Array.from({ length: TOKENS }, (_, i) => frame(token(`w${i} `))).join("") + frame(done());
const expected = Array.from({ length: TOKENS }, (_, i) => `w${i} `).join("");

// The bridge alone: the same body handed to the page, from the request to
// the last piece, over the script-message channel the page uses (see
// docs/bridge.md).
const BRIDGE_ROUND = `
  const [url, done] = arguments;
  ${INVOKE}
  (async () => {
    const start = performance.now();
    let first = null, last = null, pieces = 0;
    await request({ method: "POST", url, headers: [], data: null }, (bytes) => {
      if (bytes.length === 0) return;
      const now = performance.now();
      if (first === null) first = now;
      last = now;
      pieces += 1;
    });
    return { ms: last - start, firstToLastMs: last - first, pieces, channel: "message" };
  })().then(done, (error) => done({ error: String(error) }));`;

// Watches the answer element from the form's submit, through its first
// token, to its whole text.
const WATCH_ANSWER = `
  const list = document.getElementById("chat-messages");
  const expected = arguments[0];
  const speed = (window.__benchSpeed = { sent: null, piece: null, first: null, last: null });
  // Capturing, so the time is taken before the page's own handler runs.
  document.getElementById("chat-form").addEventListener("submit", () => (speed.sent = performance.now()),
    { capture: true, once: true });
  // The page's first body piece, seen where the bridge hands it over.
  const channel = window.webkit.messageHandlers.vantrelIpc;
  if (!channel.benchWrapped) {
    const post = channel.postMessage.bind(channel);
    channel.postMessage = (message) => {
      const reply = post(message);
      if (message.cmd === "plugin:http|fetch_read_body") {
        reply.then(() => (window.__benchSpeed.piece ??= performance.now()));
      }
      return reply;
    };
    channel.benchWrapped = true;
  }
  const observer = new MutationObserver(() => {
    const answer = list.querySelector(".chat-message.assistant:last-child p");
    const text = answer ? answer.textContent : "";
    if (text === "") return;
    const now = performance.now();
    if (speed.first === null) speed.first = now;
    if (text === expected) {
      speed.last = now;
      observer.disconnect();
    }
  });
  observer.observe(list, { subtree: true, childList: true, characterData: true });`;

const harness = await Harness.start(import.meta.url);
const api = await new ChatApi().start();
try {
  // As fast as it can: every event written at once, as the socket takes it.
  api.chatStream = (request, res) => {
    res.writeHead(200, { "Content-Type": "text/event-stream" });
    res.end(body);
  };
  api.route("POST", "/bench/stream", () => ({ status: 200, headers: { "Content-Type": "text/event-stream" }, body }));
  const { run, session } = await openChatPage(harness, api);
  const pid = run.pid();

  let transport = null;
  const pieces = [];
  const cpu = { bridge: [], page: [] };
  const fromPiece = [];
  const firstToLast = { bridge: [], page: [] };
  const bridgeRound = async () => {
    const cpuBefore = treeCpuMs(pid);
    const alone = await session.executeAsync(BRIDGE_ROUND, `${api.url}/bench/stream`);
    if (alone.error) throw new Error(alone.error);
    transport = alone.channel;
    pieces.push(alone.pieces);
    cpu.bridge.push(treeCpuMs(pid) - cpuBefore);
    firstToLast.bridge.push(alone.firstToLastMs);
    return alone.ms;
  };
  const pageRound = async () => {
    await session.execute(WATCH_ANSWER, expected);
    const cpuBefore = treeCpuMs(pid);
    await sendMessage(session, "Schnell");
    const speed = await waitFor(
      "the whole answer on screen",
      () => session.execute("return window.__benchSpeed.last !== null && window.__benchSpeed;"),
      { timeout: 60000 },
    );
    await waitFor("the answer to end", async () => !(await chatView(session)).disabled.clear);
    cpu.page.push(treeCpuMs(pid) - cpuBefore);
    await click(session, "#clear-chat");
    fromPiece.push(speed.last - speed.piece);
    firstToLast.page.push(speed.last - speed.first);
    return speed.last - speed.sent;
  };

  await bridgeRound(); // warm-up
  await pageRound();
  const bridge = [];
  const page = [];
  for (let round = 0; round < ROUNDS; round += 1) {
    bridge.push(await bridgeRound());
    page.push(await pageRound());
  }
  const ratio = (a, b) => Number((a / Math.max(1, b)).toFixed(2));
  const figures = {
    tokens: TOKENS,
    bridge_transport: transport,
    rounds: ROUNDS,
    send_to_screen_median_ms: ms(median(page)),
    bridge_request_to_last_piece_median_ms: ms(median(bridge)),
    ratio: ratio(median(page), median(bridge)),
    page_cpu_median_ms: median(cpu.page),
    bridge_cpu_median_ms: median(cpu.bridge),
    cpu_ratio: ratio(median(cpu.page), median(cpu.bridge)),
    bridge_pieces: median(pieces),
    first_to_last_token_on_screen_median_ms: ms(median(firstToLast.page)),
    bridge_first_to_last_piece_median_ms: ms(median(firstToLast.bridge)),
    page_from_first_piece_median_ms: ms(median(fromPiece)),
    send_to_screen_ms: page.map(ms),
    bridge_request_to_last_piece_ms: bridge.map(ms),
  };
  writeFileSync(join(harness.artifacts, "chat-stream.json"), `${JSON.stringify(figures, null, 2)}\n`);
  console.log(JSON.stringify(figures, null, 2));
  console.log(
    `chat stream of ${TOKENS} tokens, median of ${ROUNDS} rounds: sent to the whole answer on screen ` +
      `${figures.send_to_screen_median_ms.toFixed(1)} ms against the bridge alone ` +
      `${figures.bridge_request_to_last_piece_median_ms.toFixed(1)} ms, ratio ${figures.ratio} (target <= 1.5); ` +
      `processor time ${figures.page_cpu_median_ms} against ${figures.bridge_cpu_median_ms} ms, ratio ${figures.cpu_ratio}`,
  );
} finally {
  await api.stop();
  await harness.stop();
}
