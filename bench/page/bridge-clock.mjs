// In-page script text shared by the page benchmarks: keeps `lastAnswer`,
// the page's clock at the latest bridge answer, and `restoreBridge()`, which
// puts the page's own bridge functions back. Bridge answers come over the
// script-message channel where the page has it, else through fetch() to the
// ipc scheme (see docs/bridge.md).
export const BRIDGE_CLOCK = `
  let lastAnswer = 0;
  const channel = window.webkit?.messageHandlers?.vantrelIpc;
  const post = channel?.postMessage;
  if (channel) {
    channel.postMessage = async (message) => {
      const reply = await post.call(channel, message);
      lastAnswer = performance.now();
      return reply;
    };
  }
  const original = window.fetch;
  window.fetch = async (...args) => {
    const response = await original(...args);
    for (const name of ["text", "arrayBuffer"]) {
      const read = response[name].bind(response);
      response[name] = async () => { const value = await read(); lastAnswer = performance.now(); return value; };
    }
    return response;
  };
  const restoreBridge = () => {
    window.fetch = original;
    if (channel) channel.postMessage = post;
  };`;
