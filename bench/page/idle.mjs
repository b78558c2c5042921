// Idle benchmark: the CPU time of the program and its WebKit processes with
// the window shown and the page polling its stand-in API, against the bare
// reference view (bench/startup's startup-reference, which shows the same
// page and answers every bridge call with null), both running side by side
// over the same window of time (default 60 s; target: at most 2.5x). The
// stand-in's metrics move with every read, as a live service's do. Writes
// idle.json to the artefacts. Start it through bench/page/run.sh; the build
// needs -DVANTREL_BENCH=ON for the reference.
import { existsSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { parseArgs } from "node:util";
import { statusReport, StandInApi } from "../../tests/e2e/lib/api.mjs";
import { Harness } from "../../tests/e2e/lib/harness.mjs";
import { Driver } from "../../tests/e2e/lib/webdriver.mjs";
import { sleep, waitFor } from "../../tests/e2e/lib/poll.mjs";
import { withStatusRoutes, withViewLoads } from "../../tests/e2e/lib/standin-status.mjs";
import { sized } from "../short.mjs";
import { processTree, TICK_MS } from "./process-cpu.mjs";

const { values: options } = parseArgs({ options: { seconds: { type: "string", default: sized("60", "2") } } });
const WINDOW_MS = Number(options.seconds) * 1000;
const PORT_KEY = "vantrel-workstation.api-port";
const CPU_WEIGHT = "show vantrel.service --property=CPUWeight --value";
const REFERENCE = join(process.env.VANTREL_E2E_BUILD_DIR ?? "", "bench/startup/startup-reference");

// CPU ms per process of the tree between two samples, by process name.
function cpuBetween(before, after) {
  const byName = {};
  let total = 0;
  for (const [pid, stat] of after) {
    const ms = (stat.ticks - (before.get(pid)?.ticks ?? 0)) * TICK_MS;
    byName[stat.comm] = (byName[stat.comm] ?? 0) + ms;
    total += ms;
  }
  return { total, byName };
}

// A full refresh has settled when its button is enabled and the notice set.
const SETTLED = `const refresh = document.getElementById("refresh");
  const notice = document.getElementById("notice");
  return !window.__benchOld && document.readyState === "complete" && !document.hidden && !!refresh &&
    !refresh.disabled && /notice (success|error)/.test(notice.className);`;

// WebKitWebDriver drives one session at a time: the reference gets a driver of its own.
async function openPage(harness, driver, program, api) {
  const run = harness.prepare({ program });
  const session = await driver.newSession(run.binary);
  harness.sessions.push({ run, session });
  await run.waitForPid();
  await waitFor("the page to settle", () => session.execute(SETTLED), { timeout: 30000 });
  await session.execute(
    `window.__benchOld = true; localStorage.setItem(arguments[0], arguments[1]); location.reload();`,
    PORT_KEY,
    String(api.port),
  );
  await waitFor("the page to load again and settle", () => session.execute(SETTLED), { timeout: 30000 });
  return { run, session };
}

if (!existsSync(REFERENCE)) throw new Error(`no reference at ${REFERENCE} (configure with -DVANTREL_BENCH=ON)`);
const harness = await Harness.start(import.meta.url);
const api = await withStatusRoutes(new StandInApi()).start();
const referenceDriver = await Driver.start();
try {
  withViewLoads(api);
  let reads = 0;
  api.route("GET", "/status", () => {
    reads += 1;
    const report = statusReport();
    report.system_metrics.cpu_usage_percent = 5 + ((reads * 37) % 60);
    report.system_metrics.ram_usage_percent = 40 + (reads % 7) / 10;
    report.system_metrics.ram_used_bytes += (reads % 7) * 1024 * 1024;
    return { headers: { "Content-Type": "application/json" }, body: JSON.stringify(report) };
  });
  harness.fakes.answer("systemctl", CPU_WEIGHT, { stdout: "10\n" });
  const program = await openPage(harness, harness.driver, harness.program, api);
  const reference = await openPage(harness, referenceDriver, REFERENCE, api);
  // The first loads and the page's own start-up work end well within this.
  await sleep(sized(3000, 500));

  const pids = { program: program.run.pid(), reference: reference.run.pid() };
  const firstRequest = api.requests.length;
  const before = { program: processTree(pids.program), reference: processTree(pids.reference) };
  const started = performance.now();
  await sleep(WINDOW_MS);
  const after = { program: processTree(pids.program), reference: processTree(pids.reference) };
  const elapsed = performance.now() - started;
  const polls = api.requests.slice(firstRequest).filter((request) => request.path === "/status").length;

  const cpu = { program: cpuBetween(before.program, after.program), reference: cpuBetween(before.reference, after.reference) };
  const figures = {
    window_ms: Math.round(elapsed),
    polls,
    program_cpu_ms: cpu.program.total,
    reference_cpu_ms: cpu.reference.total,
    ratio: Number((cpu.program.total / Math.max(TICK_MS, cpu.reference.total)).toFixed(2)),
    program_cpu_ms_per_poll: polls ? Number((cpu.program.total / polls).toFixed(1)) : null,
    program_core_percent: Number(((cpu.program.total / elapsed) * 100).toFixed(2)),
    reference_core_percent: Number(((cpu.reference.total / elapsed) * 100).toFixed(2)),
    program_processes: cpu.program.byName,
    reference_processes: cpu.reference.byName,
  };
  writeFileSync(join(harness.artifacts, "idle.json"), `${JSON.stringify(figures, null, 2)}\n`);
  console.log(JSON.stringify(figures, null, 2));
  console.log(`idle CPU over ${(elapsed / 1000).toFixed(1)} s: program ${figures.program_cpu_ms} ms, reference ${figures.reference_cpu_ms} ms, ratio ${figures.ratio} (target <= 2.5)`);
} finally {
  await api.stop();
  await harness.stop();
  await referenceDriver.stop();
}
