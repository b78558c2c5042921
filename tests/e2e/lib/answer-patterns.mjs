// Adversarial chat answers for the page's scaling checks: the texts that made
// the page's scanners or what it builds from them grow faster than the text,
// each at a size given in characters, streamed to the real page (used by
// bench/page/answer-patterns.mjs).
import { chatView, done, frame, sendMessage, token, waitFor } from "./standin-chat.mjs";
import { decorator, plugin, reloadPlugins } from "./standin-plugins.mjs";
import { showView } from "./views.mjs";

// `unit` repeated to `size` characters between `before` and `after`; `fenced`
// puts the whole into one code block, so its code is coloured and labelled.
const pattern = (name, unit, { before = "", after = "", fenced = false } = {}) => ({ name, unit, before, after, fenced });

export const PATTERNS = [
  // Code colouring.
  pattern("unclosed block comments", "/* ", { fenced: true }),
  pattern("a block comment closed only at the very end", "/* ", { after: "*/", fenced: true }),
  pattern("unclosed strings of escaped quotes", "\\'\\\"\\`", { after: "'\"`", fenced: true }),
  pattern("strings cut by escaped line breaks", "'a\\\n", { fenced: true }),
  pattern("a run of dollars after a word", "$", { before: "a", fenced: true }),
  pattern("a run of digits ending in a letter", "1", { after: "a", fenced: true }),
  pattern("numbers with fractions glued to words", "1.2a", { fenced: true }),
  pattern("a long word", "a", { fenced: true }),
  pattern("line comments without line breaks", "// #", { fenced: true }),
  // The language guess of a fence without a name.
  pattern("unclosed tags", "<a", { fenced: true }),
  pattern("a shebang line without its shell", "s", { before: "#!", fenced: true }),
  pattern("an opening brace before blanks", " ", { before: "{", after: "x", fenced: true }),
  // Finding the fences.
  pattern("an unclosed fence", "``x", { before: "```\n" }),
  pattern("runs of backticks", "````\n"),
  pattern("many fences", "```\na\n```"),
  // Finding the addresses to preview.
  pattern("a run of closing brackets before a letter", ")", { before: "http://a.example/", after: "x" }),
  pattern("a run of every closer before a letter", "),.;:!?]}", { before: "http://a.example/", after: "x" }),
  pattern("a run of closers at the end", ")", { before: "http://a.example/" }),
  pattern("a long address without blanks", "a", { before: "http://a.example/" }),
  pattern("addresses glued together", "http://"),
  pattern("the same address over and over", "http://a.de "),
  pattern("schemes without slashes", "http:"),
];

// Ordinary words, the reference each pattern is set against.
export const REFERENCE = pattern("plain words (reference)", "wort ");

const PIECE = 4096;

export function answerText(entry, size) {
  const body = [entry.before, entry.unit.repeat(Math.ceil(size / entry.unit.length)), entry.after].join("");
  return entry.fenced ? `\`\`\`\n${body}\n\`\`\`` : body;
}

// The stream of `text` in pieces of 4096 characters, ended by "done".
export function answerBody(text) {
  const frames = [];
  for (let at = 0; at < text.length; at += PIECE) frames.push(frame(token(text.slice(at, at + PIECE))));
  frames.push(frame(done()));
  return frames.join("");
}

// Loads a "code-block" decorator and the link-preview plugin, so that every
// answer is decorated and searched for addresses, and shows the chat.
export async function decorateEverything(session, api) {
  api.decorators = [decorator({ max_blocks: 50 })];
  api.plugins = [plugin("link-preview-plugin", { active: true, allowed_interfaces: ["web.preview"] })];
  await reloadPlugins(session);
  await showView(session, "chat");
}

// Watches the page's frames from now on: the longest gap between two frames
// is the longest stretch in which the page answered nothing.
const WATCH = `
  const watch = (window.__answerWatch = { longest: 0, stop: false });
  let previous = performance.now();
  const tick = (now) => {
    watch.longest = Math.max(watch.longest, now - previous);
    previous = now;
    if (!watch.stop) requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);`;

// Sends one message answered by `text`, waits until the answer has ended,
// is decorated and saved and the page has drawn 300 ms more, and returns the
// longest stretch without a frame and the program's processor time meanwhile.
export async function measureAnswer(session, api, text, cpuMs) {
  await session.execute(`document.getElementById("clear-chat").click();`);
  const body = answerBody(text);
  api.chatStream = (request, res) => {
    res.writeHead(200, { "Content-Type": "text/event-stream" });
    res.end(body);
  };
  const saves = () => api.received("PUT", /^\/chat\/history\//).length;
  const savesBefore = saves();
  const cpuBefore = cpuMs();
  await session.execute(WATCH);
  await sendMessage(session, "Muster");
  await waitFor("the answer's save", () => saves() > savesBefore, { timeout: 600000, interval: 100 });
  await waitFor("the answer to end", async () => !(await chatView(session)).disabled.clear, {
    timeout: 600000,
    interval: 100,
  });
  const longest = await session.executeAsync(`
    const done = arguments[0];
    setTimeout(() => {
      window.__answerWatch.stop = true;
      done(window.__answerWatch.longest);
    }, 300);`);
  return { longestStretchMs: Math.round(longest), cpuMs: cpuMs() - cpuBefore };
}
