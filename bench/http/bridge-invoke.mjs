// In-page script text shared by the benchmarks that go through the HTTP bridge
// as the page does.

// The page's own bridge call over the script-message channel, and its way
// through one request (docs/bridge.md): the body read asked together with
// the send, each next read asked before the piece in hand is used, the end
// taken from the last piece.
export const INVOKE = `
  const key = window.__vantrelIpc.key;
  const channel = window.webkit.messageHandlers.vantrelIpc;
  const encoder = new TextEncoder();
  // Raw bytes travel as a string of one character per byte (docs/bridge.md).
  const byteText = (bytes) => {
    let text = "";
    for (let i = 0; i < bytes.length; i += 8192) text += String.fromCharCode.apply(null, bytes.subarray(i, i + 8192));
    return text;
  };
  const invoke = async (command, args, headers = {}) => {
    const reply = await channel.postMessage(args instanceof Uint8Array
      ? { cmd: command, key, headers, bytes: byteText(args) }
      : { cmd: command, key, headers, json: JSON.stringify(args) });
    if (!reply.ok) throw reply.error;
    if (typeof reply.text === "string") return encoder.encode(reply.text);
    if (typeof reply.base64 === "string") return Uint8Array.fromBase64(reply.base64);
    return reply.json === "" ? null : JSON.parse(reply.json);
  };
  const timing = { readMs: 0 };
  // A body (clientConfig.body, bytes) travels raw, the rest in a header.
  const request = async ({ body, ...clientConfig }, onPiece) => {
    const rid = body === undefined
      ? await invoke("plugin:http|fetch", { clientConfig: { data: null, ...clientConfig } })
      : await invoke("plugin:http|fetch", body, { clientConfig: encodeURIComponent(JSON.stringify(clientConfig)) });
    const head = invoke("plugin:http|fetch_send", { rid });
    let piece = invoke("plugin:http|fetch_read_body", { rid });
    await head;
    for (;;) {
      const asked = performance.now();
      const bytes = await piece;
      timing.readMs += performance.now() - asked;
      const end = bytes[bytes.length - 1] === 1;
      if (!end) piece = invoke("plugin:http|fetch_read_body", { rid });
      onPiece(bytes.subarray(0, bytes.length - 1));
      if (end) return;
    }
  };`;
