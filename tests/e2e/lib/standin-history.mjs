// Large saved-chat histories for the stand-in API, a history answer held
// until the test lets it go, and a probe of the page's answering while the
// page takes such an answer in.
import { readFileSync } from "node:fs";
import { savedChat } from "./standin-chat.mjs";
import { webProcesses } from "./web-process.mjs";

// Small chats of about 700 bytes of JSON each, newest first: "Chat {n}" with
// one question and one answer.
export function smallChats(count) {
  const answer = "Die Antwort fasst die Frage zusammen und nennt die nächsten Schritte. ".repeat(6).trim();
  const chats = [];
  for (let n = count; n >= 1; n -= 1) {
    chats.push(
      savedChat(`chat-${n}`, `Chat ${n}`, [
        { role: "user", content: `Frage ${n}: Wie richte ich den lokalen Dienst ein?` },
        { role: "assistant", content: answer },
      ]),
    );
  }
  return chats;
}

// The next history loads wait until `release()`; `arrived` settles when the
// page has asked. The body is made before, so the stand-in answers at once.
export function holdHistory(api, chats) {
  const body = JSON.stringify(chats);
  let release;
  const released = new Promise((resolve) => {
    release = resolve;
  });
  let arrived;
  const asked = new Promise((resolve) => {
    arrived = resolve;
  });
  api.route("GET", "/chat/history", async () => {
    arrived();
    await released;
    return { headers: { "Content-Type": "application/json" }, body };
  });
  return { bytes: Buffer.byteLength(body), arrived: asked, release };
}

// Counts the page's timer ticks and keeps the longest stretch between two:
// while the page's one thread is busy, no tick comes. `window.__answering`.
export const ANSWERING_PROBE = `
  const probe = (window.__answering = { ticks: 0, longest: 0, last: performance.now() });
  clearInterval(window.__answeringTimer);
  window.__answeringTimer = setInterval(() => {
    const now = performance.now();
    probe.longest = Math.max(probe.longest, now - probe.last);
    probe.last = now;
    probe.ticks += 1;
  }, 20);`;

// The resident memory of the program's web processes together, in bytes.
export function webProcessBytes(pid) {
  let kib = 0;
  for (const web of webProcesses(pid)) {
    try {
      kib += Number(/^VmRSS:\s+(\d+) kB/m.exec(readFileSync(`/proc/${web}/status`, "utf8"))?.[1] ?? 0);
    } catch {
      /* gone meanwhile */
    }
  }
  return kib * 1024;
}

// Samples `webProcessBytes` every 50 ms until `stop()`, which yields the peak.
export function sampleWebMemory(pid) {
  let peak = webProcessBytes(pid);
  const timer = setInterval(() => {
    peak = Math.max(peak, webProcessBytes(pid));
  }, 50);
  return {
    stop() {
      clearInterval(timer);
      return Math.max(peak, webProcessBytes(pid));
    },
  };
}
