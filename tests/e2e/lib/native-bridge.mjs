// Native commands called from inside the real page, the way the page's bridge
// module calls them (docs/bridge.md): a POST to ipc://localhost with the
// page's key, or the script-message channel that it falls back to.

// Resolves with {ok: true, value} for an answer, {ok: false, failure} for a
// refusal or failure text, and {ok: false, transport} when the call did not
// reach the native side at all. `channel` is "fetch" or "message". (Not
// `error`: the WebDriver client takes a result with that member for a
// WebDriver error.)
export function invoke(session, command, args = {}, { channel = "fetch" } = {}) {
  return session.executeAsync(
    `const [command, args, channel, done] = arguments;
     const ipc = window.__vantrelIpc;
     if (!ipc) { done({ ok: false, transport: "no bridge key in this page" }); return; }
     async function byFetch() {
       let response;
       try {
         response = await fetch("ipc://localhost/" + encodeURIComponent(command), {
           method: "POST",
           body: JSON.stringify(args),
           headers: { "Content-Type": "application/json", "Vantrel-Bridge-Key": ipc.key },
         });
       } catch (error) {
         return { ok: false, transport: String(error) };
       }
       const text = await response.text();
       if (!response.ok) return { ok: false, failure: text };
       return { ok: true, value: text === "" ? null : JSON.parse(text) };
     }
     async function byMessage() {
       const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.vantrelIpc;
       if (!handler) return { ok: false, transport: "no message channel in this page" };
       const reply = await handler.postMessage({ cmd: command, key: ipc.key, headers: {}, json: JSON.stringify(args) });
       if (!reply.ok) return { ok: false, failure: reply.error };
       return { ok: true, value: reply.json === undefined || reply.json === "" ? null : JSON.parse(reply.json) };
     }
     (channel === "message" ? byMessage() : byFetch())
       .then(done, (error) => done({ ok: false, transport: String(error) }));`,
    command,
    args,
    channel,
  );
}

// Loads `url` into the automation's browsing context (the window "main").
export function navigate(session, url) {
  return session.command("POST", "/url", { url });
}
