// Adversarial chat answers from the real page, in one program run: for each
// pattern of tests/e2e/lib/answer-patterns.mjs (code to colour, fences to
// find, addresses to preview), an answer of 200 KB and one of 2 MB, streamed
// as fast as the stand-in can, decorated and saved; beside them the same two
// sizes of plain words as the reference. For each: the page's longest
// stretch without a frame (target: under 200 ms on an idle machine) and the
// program's processor time from the send to the saved answer, and the 2 MB
// time against the 200 KB one (linear growth gives about 10; the run fails
// when a pattern grows more than 15 times, square growth giving about 100).
// Short form: `--short` (or BENCH_SHORT=1) runs three of the patterns and the
// reference at 10 KB and 100 KB, in a few seconds.
// Writes answer-patterns.json to the artefacts. Start it through bench/page/run.sh.
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { parseArgs } from "node:util";
import { Harness } from "../../tests/e2e/lib/harness.mjs";
import { PATTERNS, REFERENCE, answerText, decorateEverything, measureAnswer } from "../../tests/e2e/lib/answer-patterns.mjs";
import { openChatPage } from "../../tests/e2e/lib/standin-chat.mjs";
import { PluginApi } from "../../tests/e2e/lib/standin-plugins.mjs";
import { treeCpuMs } from "./process-cpu.mjs";

const { values: options } = parseArgs({ options: { short: { type: "boolean", default: false } } });
const short = options.short || process.env.BENCH_SHORT === "1";
const KB = 1000;
const sizes = short ? [10 * KB, 100 * KB] : [200 * KB, 2000 * KB];
const SHORT_PATTERNS = ["unclosed tags", "an opening brace before blanks", "a run of closing brackets before a letter"];
const patterns = [REFERENCE, ...(short ? PATTERNS.filter((entry) => SHORT_PATTERNS.includes(entry.name)) : PATTERNS)];
const label = (size) => `${size / KB} KB`;
// Linear is about 10; the fixed costs of a send only lower it.
const GROWTH_LIMIT = 15;

const harness = await Harness.start(import.meta.url);
const api = await new PluginApi().start();
try {
  const { run, session } = await openChatPage(harness, api);
  const pid = run.pid();
  await decorateEverything(session, api);
  const results = {};
  for (const entry of patterns) {
    const figures = {};
    for (const size of sizes) {
      const measured = await measureAnswer(session, api, answerText(entry, size), () => treeCpuMs(pid));
      figures[label(size)] = { longest_stretch_ms: measured.longestStretchMs, cpu_ms: measured.cpuMs };
    }
    const [small, large] = sizes.map((size) => figures[label(size)].cpu_ms);
    figures.cpu_growth = Number((large / Math.max(10, small)).toFixed(1));
    results[entry.name] = figures;
    console.error(entry.name, JSON.stringify(figures));
  }
  const worst = Math.max(...Object.values(results).map((figures) => figures[label(sizes[1])].longest_stretch_ms));
  const summary = { sizes: sizes.map(label), longest_stretch_ms: worst, target_ms: 200, results };
  writeFileSync(join(harness.artifacts, "answer-patterns.json"), `${JSON.stringify(summary, null, 2)}\n`);
  console.log(JSON.stringify(summary, null, 2));
  console.log(
    `longest stretch without a frame: ${worst} ms over all patterns (target < 200 ms); reference ${results[REFERENCE.name][label(sizes[1])].longest_stretch_ms} ms`,
  );
  const steep = Object.entries(results).filter(([, figures]) => figures.cpu_growth > GROWTH_LIMIT);
  for (const [name, figures] of steep) console.log(`not linear: ${name} grew ${figures.cpu_growth} times over tenfold the size`);
  if (steep.length > 0) process.exitCode = 1;
} finally {
  await api.stop();
  await harness.stop();
}
