// Talking to the native side from inside the page, the way the page's own
// bridge does (docs/bridge.md), so tests can make calls the page would not.

// The bridge key the native side handed to this page load.
export function bridgeKey(session) {
  return session.execute("return window.__vantrelIpc ? window.__vantrelIpc.key : null;");
}

// One call over ipc://localhost. Resolves with {answered: false} when no
// answer came within `wait` ms, else {answered: true, status, contentType, body},
// or {answered: true, transport} when the fetch itself failed.
export function callBridge(session, command, args = {}, { key, wait = 1500 } = {}) {
  return session.executeAsync(
    `const [command, args, key, wait, done] = arguments;
     const ipc = window.__vantrelIpc;
     const timer = setTimeout(() => done({ answered: false }), wait);
     fetch("ipc://localhost/" + encodeURIComponent(command), {
       method: "POST",
       body: JSON.stringify(args),
       headers: { "Content-Type": "application/json",
                  "Vantrel-Bridge-Key": key === null ? ipc.key : key },
     }).then(async (response) => {
       clearTimeout(timer);
       done({ answered: true, status: response.status,
              contentType: response.headers.get("Content-Type"), body: await response.text() });
     }, (error) => { clearTimeout(timer); done({ answered: true, transport: String(error) }); });`,
    command,
    args,
    key ?? null,
    wait,
  );
}

// Median round trip in ms of one command made one call after the other. The
// page's clock is coarse (about 1 ms), so calls are timed in batches of ten
// and the median batch is divided by ten.
export function bridgeRoundTrip(session, command, args, batches = 30) {
  return session.executeAsync(
    `const [command, args, batches, done] = arguments;
     const key = window.__vantrelIpc.key;
     const url = "ipc://localhost/" + encodeURIComponent(command);
     const body = JSON.stringify(args);
     const once = async () => {
       const response = await fetch(url, { method: "POST", body,
         headers: { "Content-Type": "application/json", "Vantrel-Bridge-Key": key } });
       await response.arrayBuffer();
       if (!response.ok) throw new Error(command + ": HTTP " + response.status);
     };
     (async () => {
       const times = [];
       for (let b = 0; b < batches; b += 1) {
         const start = performance.now();
         for (let i = 0; i < 10; i += 1) await once();
         times.push((performance.now() - start) / 10);
       }
       times.sort((a, b) => a - b);
       return times[Math.floor(times.length / 2)];
     })().then(done, (error) => done({ error: String(error) }));`,
    command,
    args,
    batches,
  );
}

// Handler numbers of the tests' own listeners, far from the page's own.
const RECORDER_HANDLER_BASE = 900000;

// Registers listeners for `events` with plugin:event|listen, as the page's
// bridge does, and keeps every delivered {event, payload} in the page.
export async function recordEvents(session, events) {
  const result = await session.executeAsync(
    `const [events, base, done] = arguments;
     const ipc = window.__vantrelIpc;
     if (!window.__e2eEvents) {
       window.__e2eEvents = [];
       window.addEventListener("vantrel-ipc-event", (e) => {
         const { handler, message } = e.detail;
         if (handler >= base) window.__e2eEvents.push({ event: message.event, payload: message.payload });
       });
     }
     Promise.all(events.map((event, i) =>
       fetch("ipc://localhost/" + encodeURIComponent("plugin:event|listen"), {
         method: "POST",
         headers: { "Content-Type": "application/json", "Vantrel-Bridge-Key": ipc.key },
         body: JSON.stringify({ event, target: { kind: "Any" }, handler: base + i }),
       }).then(async (r) => { if (!r.ok) throw new Error(event + ": " + await r.text()); })))
       .then(() => done(null), (error) => done(String(error)));`,
    events,
    RECORDER_HANDLER_BASE,
  );
  if (result !== null) throw new Error(`listening failed: ${result}`);
}

// The events delivered so far, in order; `clear` empties the record.
export function recordedEvents(session, { clear = false } = {}) {
  return session.execute(
    `const events = window.__e2eEvents || [];
     if (arguments[0]) window.__e2eEvents = [];
     return events;`,
    clear,
  );
}
