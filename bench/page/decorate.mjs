// Decoration benchmark from the real page, in one program run: the script
// time of a chat answer's end step (from the bridge's last answer of the
// stream to the controls released after it) for a 5,000-token answer with
// 20 fenced blocks and 10 links, decorated (a "code-block" decorator and the
// link-preview plugin loaded) against the same answer with nothing loaded to
// decorate it, in alternating rounds (target: decorated under 16 ms).
// Writes decorate.json to the artefacts. Start it through bench/page/run.sh.
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { parseArgs } from "node:util";
import { Harness } from "../../tests/e2e/lib/harness.mjs";
import { chatView, done, frame, openChatPage, token, waitFor } from "../../tests/e2e/lib/standin-chat.mjs";
import { PluginApi, decorator, plugin, preview, reloadPlugins } from "../../tests/e2e/lib/standin-plugins.mjs";
import { sized } from "../short.mjs";
import { BRIDGE_CLOCK } from "./bridge-clock.mjs";

const { values: options } = parseArgs({ options: { runs: { type: "string", default: sized("15", "1") } } });
const ROUNDS = Number(options.runs);
const TOKENS = 5000;
const BLOCKS = 20;
const LINKS = 10;

// The answer's tokens: words, with a fenced block of 12 code lines after
// every 200th word and a link 100 words after every 400th.
function answerTokens() {
  const tokens = [];
  let block = 0;
  let link = 0;
  for (let i = 0; tokens.length < TOKENS; i += 1) {
    if (i > 0 && i % 200 === 0 && block < BLOCKS) {
      tokens.push("\n```ts\n");
      for (let line = 0; line < 12 && tokens.length < TOKENS - 1; line += 1) {
        tokens.push(`const value${line} = compute("text ${block}", ${line}.5); `, `// note ${line}\n`);
      }
      tokens.push("```\n");
      block += 1;
    } else if (i % 400 === 100 && link < LINKS) {
      tokens.push(`https://site${link}.example/pfad/${link}). `);
      link += 1;
    } else {
      tokens.push(`w${i} `);
    }
  }
  return tokens.slice(0, TOKENS);
}

const tokens = answerTokens();
const body = tokens.map((piece) => frame(token(piece))).join("") + frame(done());
const fences = tokens.filter((piece) => piece.includes("```")).length / 2;

// One round inside the page: send, then the time from the bridge's last
// answer before the end step to the mutation that releases the controls.
const ROUND = `
  const done = arguments[0];
  ${BRIDGE_CLOCK}
  const stop = document.getElementById("stop-chat");
  const observer = new MutationObserver(() => {
    if (!stop.disabled) return;
    const end = performance.now();
    observer.disconnect();
    restoreBridge();
    const turn = [...document.querySelectorAll("#chat-messages > .chat-message.assistant")].at(-1);
    done({
      ms: end - lastAnswer,
      cards: turn.querySelectorAll(".chat-code-card").length,
      previews: turn.querySelectorAll(".chat-link-previews").length,
    });
  });
  const started = new MutationObserver(() => {
    if (stop.disabled) return;
    started.disconnect();
    observer.observe(stop, { attributes: true });
  });
  started.observe(stop, { attributes: true });
  document.getElementById("chat-input").value = "Schnell";
  document.getElementById("chat-form").requestSubmit();`;

const figure = (values) => ({
  mean: Number((values.reduce((sum, value) => sum + value, 0) / values.length).toFixed(2)),
  median: [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)],
  max: Math.max(...values),
});

const harness = await Harness.start(import.meta.url);
const api = await new PluginApi().start();
try {
  api.chatStream = (request, res) => {
    res.writeHead(200, { "Content-Type": "text/event-stream" });
    res.end(body);
  };
  const { session } = await openChatPage(harness, api);
  for (let link = 0; link < 3; link += 1) {
    const url = `https://site${link}.example/pfad/${link}`;
    api.previews.set(url, { value: preview(url) });
  }
  const setUp = async (decorated) => {
    api.decorators = decorated ? [decorator({ max_blocks: 50 })] : [];
    api.plugins = [plugin("link-preview-plugin", { active: decorated, allowed_interfaces: ["web.preview"] })];
    await reloadPlugins(session);
    await session.execute(`document.getElementById("clear-chat").click();`);
  };
  const round = async (decorated) => {
    await setUp(decorated);
    const result = await session.executeAsync(ROUND);
    await waitFor("the answer to end", async () => !(await chatView(session)).disabled.clear, { timeout: 60000 });
    if (decorated && (result.cards !== BLOCKS || result.previews !== 1)) {
      throw new Error(`decorated round gave ${result.cards} cards and ${result.previews} preview blocks`);
    }
    return result.ms;
  };

  await round(false); // warm-up
  await round(true);
  const plain = [];
  const decorated = [];
  for (let i = 0; i < ROUNDS; i += 1) {
    plain.push(await round(false));
    decorated.push(await round(true));
  }
  const figures = {
    tokens: TOKENS,
    fenced_blocks: fences,
    links: LINKS,
    rounds: ROUNDS,
    plain_end_step: figure(plain),
    decorated_end_step: figure(decorated),
    decoration_median_ms: figure(decorated).median - figure(plain).median,
    plain_ms: plain,
    decorated_ms: decorated,
  };
  writeFileSync(join(harness.artifacts, "decorate.json"), `${JSON.stringify(figures, null, 2)}\n`);
  console.log(JSON.stringify(figures, null, 2));
} finally {
  await api.stop();
  await harness.stop();
}
