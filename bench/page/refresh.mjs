// Page script benchmark in the real program against the stand-in: the time
// from the last bridge answer of a full refresh to the end of the rendering
// it starts, and from a poll round's last bridge answer to the next frame,
// over 30 rounds each; and the longest frame (the gap between two animation
// frames) while each full refresh runs (target: 16 ms), against the longest
// frame over the same span with nothing to render. Writes refresh.json
// to the artefacts. Start it through bench/page/run.sh.
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { StandInApi } from "../../tests/e2e/lib/api.mjs";
import { Harness } from "../../tests/e2e/lib/harness.mjs";
import { waitFor } from "../../tests/e2e/lib/poll.mjs";
import { withStatusRoutes, withViewLoads } from "../../tests/e2e/lib/standin-status.mjs";
import { sized } from "../short.mjs";
import { BRIDGE_CLOCK } from "./bridge-clock.mjs";

const ROUNDS = sized(30, 2);

const PORT_KEY = "vantrel-workstation.api-port";
const CPU_WEIGHT = "show vantrel.service --property=CPUWeight --value";

// Waits until a full refresh has settled: the button enabled again and the notice set.
const settled = (session) =>
  waitFor(
    "the full refresh to settle",
    () =>
      session.execute(`const refresh = document.getElementById("refresh");
        const notice = document.getElementById("notice");
        return !!refresh && !refresh.disabled && /notice (success|error)/.test(notice.className);`),
    { timeout: 20000 },
  );

// Mutation observers run once the synchronous work is done, so each round
// ends where the rendering that the last bridge answer started has ended.
const MEASURE = `
  const [rounds, done] = arguments;
  ${BRIDGE_CLOCK}
  const measure = (target, options, start, finished) => new Promise((resolve) => {
    const observer = new MutationObserver(() => {
      if (!finished()) return;
      const end = performance.now();
      observer.disconnect();
      resolve(end - lastAnswer);
    });
    observer.observe(target, options);
    start();
  });
  const refresh = document.getElementById("refresh");
  // A poll round changes only what changed, perhaps nothing: it ends with the
  // frame that follows its last bridge answer.
  const nextFrame = () => new Promise((resolve) => requestAnimationFrame(resolve));
  const pollRound = async () => {
    const before = lastAnswer;
    document.dispatchEvent(new Event("visibilitychange"));
    while (lastAnswer === before) await nextFrame();
    const frame = await nextFrame();
    return frame - lastAnswer;
  };
  // The longest gap between two frames while \`during\` runs, and how long it ran.
  const longestFrame = async (during) => {
    let longest = 0, previous = null, running = true;
    const tick = (now) => {
      if (previous !== null) longest = Math.max(longest, now - previous);
      previous = now;
      if (running) requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
    await nextFrame();
    const start = performance.now();
    await during();
    const ms = performance.now() - start;
    await nextFrame();
    await nextFrame();
    running = false;
    return { longest, ms };
  };
  // The page's clock ticks in whole milliseconds, so the mean over many
  // rounds tells more than any single one.
  const figure = (values) => ({
    mean: values.reduce((sum, value) => sum + value, 0) / values.length,
    median: [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)],
    max: Math.max(...values),
  });
  (async () => {
    const refreshes = [];
    const frames = [];
    const idleFrames = [];
    for (let i = 0; i < rounds; i += 1) {
      const round = await longestFrame(async () => {
        refreshes.push(await measure(refresh, { attributes: true }, () => refresh.click(), () => !refresh.disabled));
      });
      frames.push(round.longest);
      // The reference: the same span with nothing to render, so a busy
      // machine's frames can be told from the refresh's own.
      idleFrames.push((await longestFrame(() => new Promise((resolve) => setTimeout(resolve, round.ms)))).longest);
    }
    const polls = [];
    for (let i = 0; i < rounds; i += 1) polls.push(await pollRound());
    restoreBridge();
    return { transport: channel ? "message" : "fetch", refresh: figure(refreshes), refreshFrame: figure(frames), idleFrame: figure(idleFrames), poll: figure(polls) };
  })().then(done, (error) => done({ error: String(error) }));`;

const harness = await Harness.start(import.meta.url);
const api = await withStatusRoutes(new StandInApi()).start();
try {
  withViewLoads(api);
  harness.fakes.answer("systemctl", CPU_WEIGHT, { stdout: "10\n" });
  const { session } = await harness.open({});
  await settled(session);
  await session.execute(
    `window.__benchOld = true; localStorage.setItem(arguments[0], arguments[1]); location.reload();`,
    PORT_KEY,
    String(api.port),
  );
  await waitFor("the page to load again", () =>
    session.execute("return !window.__benchOld && !!document.getElementById('refresh');"),
  );
  await settled(session);

  const figures = await session.executeAsync(MEASURE, ROUNDS);
  if (figures.error) throw new Error(figures.error);
  writeFileSync(join(harness.artifacts, "refresh.json"), `${JSON.stringify(figures, null, 2)}\n`);
  console.log(`bridge transport: ${figures.transport}`);
  for (const [name, figure] of [
    ["full refresh script time", figures.refresh],
    ["longest frame during a full refresh", figures.refreshFrame],
    ["longest frame over the same span idle", figures.idleFrame],
    ["poll round to its next frame", figures.poll],
  ]) {
    console.log(
      `${name} over ${ROUNDS} rounds: mean ${figure.mean.toFixed(2)} ms, median ${figure.median} ms, max ${figure.max} ms`,
    );
  }
} finally {
  await api.stop();
  await harness.stop();
}
