// Start-up benchmark: the shipped program against the bare reference, side by
// side in one run, in the end-to-end tests' world (fakes, Xvfb, session bus).
//   time from process start to the page's first bridge call (one program at
//   a time, alternating)
//   time from the program's start to its page's first GET /status at a
//   stand-in API, against the reference's start to its first bridge call
//   (the reference has no API to ask)
//   PSS summed over the UI, web and network processes once the page settled
//   (both programs running, sampled at the same instants)
//   median round trip of one framework command from the page (WebDriver; only
//   when both binaries allow automation)
// Start it through bench/startup/run.sh.
import { spawn } from "node:child_process";
import { readdirSync, readFileSync, writeFileSync } from "node:fs";
import { join, resolve } from "node:path";
import { parseArgs } from "node:util";
import { StandInApi } from "../../tests/e2e/lib/api.mjs";
import { Harness } from "../../tests/e2e/lib/harness.mjs";
import { bridgeRoundTrip } from "../../tests/e2e/lib/page.mjs";
import { sleep, waitFor } from "../../tests/e2e/lib/poll.mjs";
import { sized } from "../short.mjs";

const { values: options } = parseArgs({
  options: {
    reference: { type: "string" },
    runs: { type: "string", default: sized("5", "1") },
    batches: { type: "string", default: sized("30", "3") },
    out: { type: "string" },
  },
});
const runs = Number(options.runs);
const programs = [
  { name: "program", binary: resolve(process.env.VANTREL_E2E_PROGRAM) },
  { name: "reference", binary: resolve(options.reference) },
];
const FIRST_CALL = /first bridge call/;
const PORT_KEY = "vantrel-workstation.api-port";

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};

function processTree(root) {
  const children = new Map();
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      const ppid = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(entry));
    } catch {
      /* gone meanwhile */
    }
  }
  const tree = [];
  const queue = [root];
  while (queue.length) {
    const pid = queue.shift();
    tree.push(pid);
    queue.push(...(children.get(pid) ?? []));
  }
  return tree;
}

function treePss(root) {
  let kib = 0;
  const processes = [];
  for (const pid of processTree(root)) {
    try {
      const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, "utf8");
      const pss = Number(/^Pss:\s+(\d+) kB/m.exec(rollup)?.[1] ?? 0);
      const comm = readFileSync(`/proc/${pid}/comm`, "utf8").trim();
      processes.push({ pid, comm, pss });
      kib += pss;
    } catch {
      /* gone meanwhile */
    }
  }
  return { kib, processes };
}

// PSS splits each shared page among every process that maps it, on the
// whole machine, so it moves with whatever else runs. Both programs are
// therefore measured at the same instants while both run, once settled.
async function pssSideBySide(pids) {
  await sleep(3000);
  const samples = pids.map(() => []);
  let processes = [];
  for (let i = 0; i < 5; i += 1) {
    const now = pids.map((pid) => treePss(pid));
    now.forEach((sample, k) => samples[k].push(sample.kib));
    processes = now.map((sample) => sample.processes);
    await sleep(500);
  }
  return { kib: samples.map(median), processes };
}

async function stopTree(child) {
  const tree = processTree(child.pid);
  child.kill("SIGTERM");
  // A zombie has ended; the container's init may be slow to reap it.
  const gone = () => tree.every((pid) => {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
      return stat.slice(stat.lastIndexOf(")") + 2, stat.lastIndexOf(")") + 3) === "Z";
    } catch {
      return true;
    }
  });
  try {
    await waitFor("the processes to end", gone, { timeout: 5000 });
  } catch {
    for (const pid of tree) {
      try {
        process.kill(pid, "SIGKILL");
      } catch {
        /* already gone */
      }
    }
  }
}

// The program's own trace line is used when it prints one; otherwise the
// page's first native command shows as the fake systemctl's "is-active" call.
function fakeFirstCall(harness, since) {
  const dir = join(harness.fakes.dir, "calls");
  for (const name of readdirSync(dir).sort()) {
    const stampMs = Number(name.split("-")[0]) / 1e6;
    if (stampMs < since) continue;
    const fields = readFileSync(join(dir, name), "utf8").split("\0");
    if (fields[0] === "systemctl" && fields[2] === "is-active") return stampMs;
  }
  return null;
}

// Starts the program and waits for the page's first bridge call and, with
// `status`, for its first GET /status at the stand-in: {child, ms, marker, statusMs}.
async function start(harness, { binary }, status = null) {
  const startWall = performance.timeOrigin + performance.now();
  const started = performance.now();
  status?.reset();
  const child = spawn(binary, [], { env: harness.environment(), stdio: ["ignore", "pipe", "pipe"] });
  let output = "";
  let traced = null;
  const watch = (chunk) => {
    output += chunk;
    if (traced === null && FIRST_CALL.test(output)) traced = performance.now() - started;
  };
  child.stdout.on("data", watch);
  child.stderr.on("data", watch);
  const running = () => {
    if (child.exitCode !== null) throw new Error(`exited with ${child.exitCode}: ${output.slice(-500)}`);
  };
  try {
    const first = await waitFor("the page's first bridge call", () => {
      running();
      if (traced !== null) return { ms: traced, marker: "trace line" };
      const stamp = fakeFirstCall(harness, startWall);
      return stamp !== null ? { ms: stamp - startWall, marker: "systemctl is-active" } : null;
    }, { timeout: 30000, interval: 5 });
    let statusMs = null;
    if (status) {
      const at = await waitFor(`the page's first GET /status at the stand-in on port ${status.port}`, () => {
        running();
        return status.first;
      }, { timeout: 30000, interval: 5 });
      statusMs = at - started;
    }
    return { child, ...first, statusMs };
  } catch (error) {
    await stopTree(child);
    throw error;
  }
}

async function startupOnce(harness, program, status) {
  harness.fakes.clearCalls();
  const { child, ms, marker, statusMs } = await start(harness, program, status);
  await stopTree(child);
  return { ms, marker, statusMs };
}

// The page takes its API port from its browser storage. The stand-in listens
// on a free port, as the end-to-end tests' stand-ins do (the port 8090 is
// shared by every run on the machine), and a WebDriver run stores that port
// in the program's storage under this run's HOME; the page reloads and must
// then ask the stand-in.
async function storeApiPort(harness, status) {
  const { run, session } = await harness.open();
  try {
    await waitFor("the page to load", () => session.execute("return document.readyState === 'complete';"));
    status.reset();
    await session.execute("localStorage.setItem(arguments[0], arguments[1]); location.reload();", PORT_KEY,
      String(status.port));
    await waitFor("the reloaded page's GET /status at the stand-in", () => status.first, { timeout: 30000 });
  } finally {
    await session.end();
    await run.stop();
  }
}

// The stand-in API and the arrival of the first GET /status since `reset`.
async function statusWatch() {
  const api = await new StandInApi().start();
  const watch = {
    api,
    port: api.port,
    first: null,
    reset() {
      watch.first = null;
    },
  };
  api.server.prependListener("request", (request) => {
    if (watch.first === null && request.method === "GET" && request.url === "/status") watch.first = performance.now();
  });
  return watch;
}

async function pssOnce(harness) {
  harness.fakes.clearCalls();
  const children = [];
  try {
    for (const program of programs) children.push((await start(harness, program)).child);
    return await pssSideBySide(children.map((child) => child.pid));
  } finally {
    for (const child of children) await stopTree(child);
  }
}

async function roundTrip(harness, { binary }) {
  const { run, session } = await harness.open({ program: binary });
  try {
    await waitFor("the page to load", () =>
      session.execute("return document.readyState === 'complete' && !!window.__vantrelIpc;"));
    const value = await bridgeRoundTrip(session, "plugin:event|emit",
      { event: "vantrel-bench-ping", payload: null }, Number(options.batches));
    if (typeof value !== "number") throw new Error(value?.error ?? "no result");
    return value;
  } finally {
    await session.end();
    await run.stop();
  }
}

const harness = await Harness.start(import.meta.url);
const status = await statusWatch();
const results = Object.fromEntries(programs.map((p) => [p.name, { startup: [], status: [], pss: [], marker: null }]));
const statusOf = (program) => (program.name === "program" ? status : null);
try {
  await storeApiPort(harness, status);
  for (const program of programs) await startupOnce(harness, program, statusOf(program)); // warm caches and storage
  for (let i = 0; i < runs; i += 1) {
    const order = i % 2 ? [...programs].reverse() : programs;
    for (const program of order) {
      const { ms, marker, statusMs } = await startupOnce(harness, program, statusOf(program));
      results[program.name].startup.push(ms);
      if (statusMs !== null) results[program.name].status.push(statusMs);
      results[program.name].marker = marker;
    }
    const pss = await pssOnce(harness);
    programs.forEach((program, k) => {
      results[program.name].pss.push(pss.kib[k]);
      results[program.name].processes = pss.processes[k];
    });
  }
  for (const program of programs) {
    try {
      results[program.name].roundTrip = await roundTrip(harness, program);
    } catch (error) {
      results[program.name].roundTrip = null;
      results[program.name].roundTripError = error.message;
    }
  }
} finally {
  await harness.stop();
  await status.api.stop();
}

const summary = {};
for (const program of programs) {
  const r = results[program.name];
  summary[program.name] = {
    startupMs: median(r.startup),
    firstStatusMs: r.status.length ? median(r.status) : null,
    pssMiB: median(r.pss) / 1024,
    roundTripMs: r.roundTrip,
    startupMarker: r.marker,
    processes: r.processes,
    samples: { startupMs: r.startup, firstStatusMs: r.status, pssKiB: r.pss },
    ...(r.roundTripError ? { roundTripError: r.roundTripError } : {}),
  };
}
const ratio = (key) => summary.program[key] / summary.reference[key];
summary.ratios = {
  startup: ratio("startupMs"),
  firstStatus: summary.program.firstStatusMs / summary.reference.startupMs,
  pss: ratio("pssMiB"),
};

const fmt = (v, digits = 1) => (typeof v === "number" ? v.toFixed(digits) : "n/a");
console.log(`start-up benchmark, median of ${runs} runs each`);
console.log("                   program   reference   ratio   target");
console.log(`first bridge call  ${fmt(summary.program.startupMs).padStart(7)} ms ${fmt(summary.reference.startupMs).padStart(8)} ms  ${fmt(summary.ratios.startup, 2).padStart(5)}   <= 1.15`);
console.log(`first GET /status  ${fmt(summary.program.firstStatusMs).padStart(7)} ms ${fmt(summary.reference.startupMs).padStart(8)} ms  ${fmt(summary.ratios.firstStatus, 2).padStart(5)}   <= 1.2 (reference: first bridge call)`);
console.log(`PSS (all procs)    ${fmt(summary.program.pssMiB).padStart(6)} MiB ${fmt(summary.reference.pssMiB).padStart(7)} MiB  ${fmt(summary.ratios.pss, 2).padStart(5)}   <= 1.15`);
console.log(`command round trip ${fmt(summary.program.roundTripMs, 2).padStart(7)} ms ${fmt(summary.reference.roundTripMs, 2).padStart(8)} ms           median <= 2 ms`);
console.log(`program's first-call marker: ${summary.program.startupMarker}`);
for (const program of programs) {
  if (summary[program.name].roundTripError) console.log(`${program.name} round trip: ${summary[program.name].roundTripError}`);
}
const out = options.out ?? join(process.env.VANTREL_E2E_BUILD_DIR, "startup-bench.json");
writeFileSync(out, JSON.stringify(summary, null, 2));
console.log(`details: ${out}`);
