// HTTP bridge benchmark from the real page, in one run of the program:
//   the chat stream of 20,000 server-sent events read through the bridge,
//   next to the same web view reading the same stream with its own fetch()
//   from a reference page that may connect directly, the two interleaved run
//   by run (target: at most 1.5x);
//   the native process's memory over the bridge streams and over 1,000
//   streams in a row (target: flat);
//   the median round trip of one small JSON request next to one bare bridge
//   call and to the reference page's own fetch() of it, which is one round
//   trip plus the same HTTP exchange (target: at most 2x the bare call plus
//   the HTTP exchange).
// Start it through bench/http/run.sh.
import { createServer } from "node:http";
import { readFileSync } from "node:fs";
import { parseArgs } from "node:util";
import { Harness } from "../../tests/e2e/lib/harness.mjs";
import { sleep, waitFor } from "../../tests/e2e/lib/poll.mjs";
import { sized } from "../short.mjs";
import { INVOKE } from "./bridge-invoke.mjs";

const { values: options } = parseArgs({ options: { runs: { type: "string", default: sized("7", "1") } } });
const runs = Number(options.runs);
const EVENTS = sized(20000, 2000);
const SHORT_STREAM_COUNT = sized(1000, 50);
const SMALL_ROUNDS = sized(3, 1);

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};

const events = [];
for (let i = 0; i < EVENTS - 1; i += 1) {
  events.push(`data: {"type":"token","content":"Wort${i} ","prompt_tokens":12,"completion_tokens":${i}}\n\n`);
}
events.push(`data: {"type":"done","content":"","prompt_tokens":12,"completion_tokens":${EVENTS}}\n\n`);
const streamBody = Buffer.from(events.join(""));
const small = JSON.stringify({ status: "ok", version: "1.0.10" });

const REFERENCE_PAGE = "<!doctype html><meta charset=utf-8><title>reference</title><p>reference";

const server = createServer((req, res) => {
  if (req.url === "/reference.html") {
    res.writeHead(200, { "Content-Type": "text/html" }).end(REFERENCE_PAGE);
  } else if (req.url === "/chat/stream") {
    res.writeHead(200, { "Content-Type": "text/event-stream" });
    // As fast as the socket takes it, in the pieces a service would flush.
    let offset = 0;
    const pump = () => {
      while (offset < streamBody.length) {
        const piece = streamBody.subarray(offset, offset + 4096);
        offset += piece.length;
        if (!res.write(piece)) return res.once("drain", pump);
      }
      res.end();
    };
    pump();
  } else if (req.url === "/chat/short") {
    res.writeHead(200, { "Content-Type": "text/event-stream" }).end(events.slice(-20).join(""));
  } else if (req.url === "/small") {
    res.writeHead(200, { "Content-Type": "application/json" }).end(small);
  } else {
    res.writeHead(404).end();
  }
});
await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
const base = `http://127.0.0.1:${server.address().port}`;

// Counting the events the way the page's client splits them: decode across
// pieces, split at every blank line.
const COUNT_EVENTS = `
  const decoder = new TextDecoder();
  let buffer = "", count = 0;
  const feed = (bytes) => {
    buffer += decoder.decode(bytes, { stream: true });
    const blocks = buffer.split("\\n\\n");
    buffer = blocks.pop();
    count += blocks.length;
  };`;

const BRIDGE_STREAM = `
  const [base, done] = arguments;
  ${INVOKE}
  ${COUNT_EVENTS}
  (async () => {
    const start = performance.now();
    let pieces = 0;
    await request({ method: "POST", url: base + "/chat/stream", headers: [["Content-Type", "application/json"]],
      body: new TextEncoder().encode("{}") }, (bytes) => { pieces += 1; feed(bytes); });
    feed(new Uint8Array(0));
    return { ms: performance.now() - start, count, pieces, readMs: timing.readMs };
  })().then(done, (error) => done({ error: String(error) }));`;

const DIRECT_STREAM = `
  const [base, done] = arguments;
  ${COUNT_EVENTS}
  (async () => {
    const start = performance.now();
    const response = await fetch(base + "/chat/stream", { method: "POST",
      headers: { "Content-Type": "application/json" }, body: "{}" });
    const reader = response.body.getReader();
    let pieces = 0;
    for (;;) {
      const { value, done: end } = await reader.read();
      if (end) break;
      pieces += 1;
      feed(value);
    }
    return { ms: performance.now() - start, count, pieces };
  })().then(done, (error) => done({ error: String(error) }));`;

// Fetch, send and read to the end, ten at a time (the page's clock is coarse).
const ROUND_TRIP = `
  const [base, batches, done] = arguments;
  ${INVOKE}
  const once = () => request({ method: "GET", url: base + "/small", headers: [], connectTimeout: 3000 },
    () => undefined);
  (async () => {
    const times = [];
    for (let b = 0; b < batches; b += 1) {
      const start = performance.now();
      for (let i = 0; i < 10; i += 1) await once();
      times.push((performance.now() - start) / 10);
    }
    times.sort((a, b) => a - b);
    return times[Math.floor(times.length / 2)];
  })().then(done, (error) => done({ error: String(error) }));`;

// The same small request by the reference page's own fetch(): WebKit's one
// round trip to its network process plus the same HTTP exchange, for scale.
const DIRECT_SMALL = `
  const [base, batches, done] = arguments;
  (async () => {
    const times = [];
    for (let b = 0; b < batches; b += 1) {
      const start = performance.now();
      for (let i = 0; i < 10; i += 1) await (await fetch(base + "/small")).arrayBuffer();
      times.push((performance.now() - start) / 10);
    }
    times.sort((a, b) => a - b);
    return times[Math.floor(times.length / 2)];
  })().then(done, (error) => done({ error: String(error) }));`;

// Short streams one after the other, as a long chat session makes them.
const SHORT_STREAMS = `
  const [base, total, done] = arguments;
  ${INVOKE}
  (async () => {
    for (let i = 0; i < total; i += 1) {
      await request({ method: "POST", url: base + "/chat/short", headers: [], data: null }, () => undefined);
    }
    return total;
  })().then(done, (error) => done({ error: String(error) }));`;

const rssKib = (pid) => Number(/^VmRSS:\s+(\d+) kB/m.exec(readFileSync(`/proc/${pid}/status`, "utf8"))?.[1] ?? 0);

const harness = await Harness.start(import.meta.url);
try {
  // The window shows no page but its own unless the test build is told of one more origin.
  const { run, session } = await harness.open({ env: { VANTREL_TEST_FOREIGN_ORIGIN: base } });
  await waitFor("the page's bridge", () => session.execute("return !!window.__vantrelIpc;"));
  const pid = run.pid();

  const measure = async (script) => {
    const result = await session.executeAsync(script, base);
    if (result.error) throw new Error(result.error);
    if (result.count !== EVENTS) throw new Error(`read ${result.count} events of ${EVENTS}`);
    return result;
  };

  const appPage = await session.execute("return location.href;");
  const open = async (url, ready) => {
    await session.command("POST", "/url", { url });
    await waitFor(url, ready);
  };
  // Each side is warmed up again after its page has loaded, so neither pays
  // for the load or for the page's own first requests.
  const openApp = async () => {
    await open(appPage, () => session.execute("return !!window.__vantrelIpc;"));
    await measure(BRIDGE_STREAM);
  };
  const openReference = async () => {
    await open(`${base}/reference.html`, async () => (await session.title()) === "reference");
    await measure(DIRECT_STREAM);
  };

  // Interleaved: each run reads the stream through the bridge, then directly.
  await measure(BRIDGE_STREAM); // warm-up
  await openReference();
  await openApp();
  const rssBefore = rssKib(pid);
  const bridge = [];
  const direct = [];
  const rssSamples = [];
  for (let i = 0; i < runs; i += 1) {
    let sampling = true;
    const sampler = (async () => {
      while (sampling) {
        rssSamples.push(rssKib(pid));
        await sleep(20);
      }
    })();
    bridge.push(await measure(BRIDGE_STREAM));
    sampling = false;
    await sampler;
    await openReference();
    direct.push(await measure(DIRECT_STREAM));
    await openApp();
  }
  const rssAfter = rssKib(pid);

  const shortBefore = rssKib(pid);
  const shortStreams = await session.executeAsync(SHORT_STREAMS, base, SHORT_STREAM_COUNT);
  if (shortStreams !== SHORT_STREAM_COUNT) throw new Error(JSON.stringify(shortStreams));
  const shortAfter = rssKib(pid);

  // Small requests, interleaved with the reference page's own.
  const small = { bridge: [], direct: [] };
  const batchMedian = async (script) => {
    const ms = await session.executeAsync(script, base, 10);
    if (typeof ms !== "number") throw new Error(JSON.stringify(ms));
    return ms;
  };
  for (let i = 0; i < SMALL_ROUNDS; i += 1) {
    small.bridge.push(await batchMedian(ROUND_TRIP));
    await open(`${base}/reference.html`, async () => (await session.title()) === "reference");
    small.direct.push(await batchMedian(DIRECT_SMALL));
    await openApp();
  }
  const roundTripMs = median(small.bridge);
  const directSmallMs = median(small.direct);
  // One bridge call that does no work of its own, for scale.
  const bridgeCallMs = await session.executeAsync(`const done = arguments[0]; const key = window.__vantrelIpc.key;
    const ch = window.webkit.messageHandlers.vantrelIpc; const t = [];
    (async () => { for (let b = 0; b < 30; b++) { const s = performance.now();
      for (let i = 0; i < 10; i++) await ch.postMessage({ cmd: "plugin:app|version", key, headers: {}, json: "{}" });
      t.push((performance.now() - s) / 10); } t.sort((x, y) => x - y); return t[15]; })().then(done);`);

  const bridgeMs = median(bridge.map((r) => r.ms));
  const directMs = median(direct.map((r) => r.ms));
  const report = {
    events: EVENTS,
    runs,
    bridge_stream_ms: Number(bridgeMs.toFixed(1)),
    bridge_pieces: median(bridge.map((r) => r.pieces)),
    bridge_waiting_for_pieces_ms: Number(median(bridge.map((r) => r.readMs)).toFixed(1)),
    direct_stream_ms: Number(directMs.toFixed(1)),
    direct_pieces: median(direct.map((r) => r.pieces)),
    ratio: Number((bridgeMs / directMs).toFixed(2)),
    native_rss_kib: { before: rssBefore, peak: Math.max(...rssSamples), after: rssAfter },
    [`native_rss_kib_over_${SHORT_STREAM_COUNT}_short_streams`]: { before: shortBefore, after: shortAfter },
    small_round_trip_median_ms: Number(roundTripMs.toFixed(2)),
    direct_small_fetch_median_ms: Number(directSmallMs.toFixed(2)),
    bridge_call_median_ms: typeof bridgeCallMs === "number" ? Number(bridgeCallMs.toFixed(2)) : bridgeCallMs,
  };
  console.log(JSON.stringify(report, null, 2));
} finally {
  await harness.stop();
  server.closeAllConnections();
  server.close();
}
