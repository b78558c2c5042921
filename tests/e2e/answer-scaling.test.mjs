// How the real page's work on an answer grows with the answer: each
// adversarial pattern, streamed, decorated, searched for addresses and
// saved, costs the program at most about ten times the processor time at
// 2 MB that it costs at 200 KB (square growth would be about a hundred).
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { Harness } from "./lib/harness.mjs";
import { PATTERNS, REFERENCE, answerText, decorateEverything, measureAnswer } from "./lib/answer-patterns.mjs";
import { openChatPage } from "./lib/standin-chat.mjs";
import { PluginApi } from "./lib/standin-plugins.mjs";
import { treeCpuMs } from "../../bench/page/process-cpu.mjs";

const SMALL = 200_000;
// Linear is about 10; fixed costs of a send only lower it. A little room
// for a busy machine, far below square growth.
const GROWTH_LIMIT = 15;

describe("the page's work on an answer grows in proportion to it", () => {
  let harness, api, session, cpuMs;

  before(async () => {
    harness = await Harness.start(import.meta.url);
    api = await new PluginApi().start();
    let run;
    ({ run, session } = await openChatPage(harness, api));
    const pid = run.pid();
    cpuMs = () => treeCpuMs(pid);
    await decorateEverything(session, api);
  });

  after(async () => {
    if (session) await harness.screenshot(session, "answer-scaling-last").catch(() => undefined);
    await api?.stop();
    await harness?.stop();
  });

  for (const entry of [REFERENCE, ...PATTERNS]) {
    test(entry.name, async () => {
      // The smaller of two runs: other work on the machine only adds time.
      const time = async (size) => {
        let best = Number.POSITIVE_INFINITY;
        for (let run = 0; run < 2; run += 1) {
          best = Math.min(best, (await measureAnswer(session, api, answerText(entry, size), cpuMs)).cpuMs);
        }
        return Math.max(best, 10);
      };
      const small = await time(SMALL);
      const large = await time(SMALL * 10);
      assert.ok(large / small <= GROWTH_LIMIT, `2 MB took ${large} ms, 200 KB ${small} ms: ${(large / small).toFixed(1)}x`);
    });
  }
});
