// Chat message rendering in the real program against the stand-in API: code
// cards (labels, tokens, the block limit, the flags of the decorators, long
// code coloured where it is seen, a line too long to colour), the copy
// button and its label, and link previews (at most three, shown together
// in address order, failures left out, opened through the desktop's opener).
import { after, before, beforeEach, describe, test } from "node:test";
import assert from "node:assert/strict";
import {
  chatView,
  done,
  finishChatPage,
  frame,
  readyChatPage,
  sendMessage,
  startChatPage,
  token,
  waitFor,
} from "./lib/standin-chat.mjs";
import { PluginApi, decorator, plugin, preview, reloadPlugins } from "./lib/standin-plugins.mjs";
import { PATTERNS, answerText, decorateEverything, measureAnswer } from "./lib/answer-patterns.mjs";

const PREVIEWS_ON = plugin("link-preview-plugin", { active: true, allowed_interfaces: ["web.preview"] });

// The last assistant turn as the user sees it.
function lastAnswer(session) {
  return session.execute(`
    const turn = [...document.querySelectorAll("#chat-messages > .chat-message.assistant")].at(-1);
    const decorated = turn.querySelector(":scope > .chat-decorated-content");
    const previews = turn.querySelector(":scope > .chat-link-previews");
    return {
      decorated: decorated ? [...decorated.children].map((part) => part.classList.contains("chat-code-card")
        ? { label: part.querySelector("header span").textContent,
            button: part.querySelector("header button")?.textContent ?? null,
            code: part.querySelector("pre > code").textContent,
            tokens: [...part.querySelectorAll("pre > code > span")].map((span) => [span.className, span.textContent]) }
        : { text: part.tagName === "P" ? part.textContent : part.outerHTML }) : null,
      plain: turn.querySelector(":scope > p")?.textContent ?? null,
      previews: previews ? [...previews.children].map((card) => ({
        tag: card.tagName,
        className: card.className,
        title: card.title,
        image: card.querySelector("img")?.getAttribute("src") ?? null,
        lines: [...card.querySelector(".chat-link-preview-content").children].map((line) => [line.tagName, line.textContent]),
      })) : null,
      markup: turn.querySelectorAll("img:not(.chat-link-preview img), script").length,
    };`);
}

describe("chat message rendering", () => {
  let harness, api, session;

  before(async () => {
    ({ harness, api, session } = await startChatPage(import.meta.url, new PluginApi()));
  });

  after(() => finishChatPage({ harness, api, session }, "chat-render-last"));

  beforeEach(async () => {
    await readyChatPage({ api, session });
    harness.fakes.clearCalls();
  });

  // Loads the plugins as given, then sends a message answered by `answer` in a few tokens.
  async function answerWith(answer, { decorators = [], plugins = [] } = {}) {
    api.decorators = decorators;
    api.plugins = plugins;
    await reloadPlugins(session);
    await session.execute(`document.getElementById("clear-chat").click();`);
    api.chatStream = (request, res) => {
      res.writeHead(200, { "Content-Type": "text/event-stream" });
      const third = Math.ceil(answer.length / 3);
      const pieces = [answer.slice(0, third), answer.slice(third, 2 * third), answer.slice(2 * third)];
      res.end(pieces.map((piece) => frame(token(piece))).join("") + frame(done()));
    };
    await sendMessage(session, "Zeig Code");
    await waitFor("the answer to end", async () => {
      const view = await chatView(session);
      return !view.disabled.clear && view.turns.length === 2;
    });
    return lastAnswer(session);
  }

  test("an answer with a labelled and a guessed fence becomes text and code cards; the saved text stays plain", async () => {
    const answer = [
      "Zuerst:",
      "```language-ts",
      "const a = 1; // eins",
      "```",
      "Dann <b>fett</b>:",
      "```",
      '{ "html": "<img src=x onerror=alert(1)>" }',
      "```",
      "Ende",
    ].join("\n");
    const saves = api.received("PUT", /^\/chat\/history\//).length;
    await answerWith(answer, { decorators: [decorator({ max_blocks: 5 })] });
    // A card in view gets its coloured tokens right after it is shown.
    const view = await waitFor("the coloured tokens", async () => {
      const current = await lastAnswer(session);
      return current.decorated.filter((part) => part.tokens?.length > 0).length === 2 && current;
    });
    assert.deepEqual(view.decorated, [
      { text: "Zuerst:\n" },
      {
        label: "TypeScript",
        button: "Kopieren",
        code: "const a = 1; // eins",
        tokens: [
          ["syntax-keyword", "const"], ["syntax-plain", " "], ["syntax-plain", "a"], ["syntax-plain", " = "],
          ["syntax-number", "1"], ["syntax-plain", "; "], ["syntax-comment", "// eins"],
        ],
      },
      { text: "\nDann <b>fett</b>:\n" },
      {
        label: "JSON",
        button: "Kopieren",
        code: '{ "html": "<img src=x onerror=alert(1)>" }',
        tokens: [
          ["syntax-plain", "{ "], ["syntax-string", '"html"'], ["syntax-plain", ": "],
          ["syntax-string", '"<img src=x onerror=alert(1)>"'], ["syntax-plain", " }"],
        ],
      },
      { text: "\nEnde" },
    ]);
    assert.equal(view.markup, 0, "markup in an answer stays text");
    await waitFor("the save", () => api.received("PUT", /^\/chat\/history\//).length > saves);
    const saved = JSON.parse(api.received("PUT", /^\/chat\/history\//).at(-1).body);
    assert.equal(saved.messages.at(-1).content, answer);
  });

  test("a code block of 100 KB on one line stays uncoloured, wrapped in pieces; a short card beside it is coloured", async () => {
    const long = "<a".repeat(50_000);
    await answerWith(`\`\`\`\n${long}\n\`\`\`\n\`\`\`js\nlet a = 1;\n\`\`\``, { decorators: [decorator({ max_blocks: 5 })] });
    const cards = () =>
      session.execute(`return [...[...document.querySelectorAll("#chat-messages > .chat-message.assistant")].at(-1)
        .querySelectorAll(".chat-code-card pre > code")].map((code) =>
          [code.textContent.length, code.querySelectorAll("span").length,
           Math.max(...[...code.children].map((piece) => piece.textContent.length))]);`);
    const shown = await waitFor("the short card coloured", async () => {
      const current = await cards();
      return current[1]?.[1] > 0 && current;
    });
    // The long line is held in pieces of at most 8192 characters.
    assert.deepEqual(shown, [
      [long.length, 0, 8192],
      [10, 6, 3],
    ]);
  });

  // Code cards coloured by ranges of lines as they come into view: a real
  // source file and minified JSON, far past what one card once coloured.
  test("a 450-line source file and five lines of minified JSON are coloured where they are seen, start and end", async () => {
    const source = Array.from(
      { length: 450 },
      (_, line) => `export function f${line}(a: number): string { return "x" + a * ${line}; } // ${line}`,
    ).join("\n");
    const json = Array.from(
      { length: 5 },
      (_, line) => `{"zeile":${line},"werte":[${Array.from({ length: 190 }, (_, i) => `${i}.5`).join(",")}],"ende":"${line}"}`,
    ).join("\n");
    assert.ok(source.length > 23_000 && json.length > 5_000, `${source.length} ${json.length}`);
    await answerWith(`Datei:\n\`\`\`ts\n${source}\n\`\`\`\nDaten:\n\`\`\`json\n${json}\n\`\`\`\nEnde`, {
      decorators: [decorator({ max_blocks: 5 })],
    });
    // Scrolls the card's start or end into view, then reads its first or last tokens.
    const seen = (card, where) =>
      session.execute(`
        const card = [...[...document.querySelectorAll("#chat-messages > .chat-message.assistant")].at(-1)
          .querySelectorAll(".chat-code-card")][${card}];
        const code = card.querySelector("pre > code");
        card.scrollIntoView({ block: "${where}" });
        const spans = [...code.children].filter((child) => child.tagName === "SPAN");
        const edge = "${where}" === "start" ? spans.slice(0, 4) : spans.slice(-4);
        return { text: code.textContent, tokens: edge.map((span) => [span.className, span.textContent]),
                 first: code.firstElementChild.tagName, last: code.lastElementChild.tagName,
                 uncoloured: code.querySelectorAll(".code-lines").length };`);
    const coloured = (card, where) =>
      waitFor(`card ${card} coloured at its ${where}`, async () => {
        const view = await seen(card, where);
        return view[where === "start" ? "first" : "last"] === "SPAN" && view;
      });
    let view = await coloured(0, "start");
    assert.equal(view.text, source);
    assert.deepEqual(view.tokens, [
      ["syntax-keyword", "export"], ["syntax-plain", " "], ["syntax-keyword", "function"], ["syntax-plain", " "],
    ]);
    view = await coloured(0, "end");
    assert.deepEqual(view.tokens.slice(-2), [["syntax-plain", "; } "], ["syntax-comment", "// 449"]]);
    // What was never near the view is still one plain block per range.
    assert.ok(view.uncoloured > 0, "the middle of the file stays plain until it is seen");
    view = await coloured(1, "start");
    assert.equal(view.text, json);
    assert.deepEqual(view.tokens, [
      ["syntax-plain", "{"], ["syntax-string", '"zeile"'], ["syntax-plain", ":"], ["syntax-number", "0"],
    ]);
    view = await coloured(1, "end");
    assert.deepEqual(view.tokens.slice(-3), [["syntax-plain", ":"], ["syntax-string", '"4"'], ["syntax-plain", "}"]]);
  });

  test("a card of 20,000 lines holds only the lines near the view, coloured, wherever it is scrolled", async () => {
    const code = Array.from({ length: 20_000 }, (_, line) => `let x${line} = ${line};`).join("\n");
    await answerWith(`Lang:\n\`\`\`js\n${code}\n\`\`\``, { decorators: [decorator({ max_blocks: 5 })] });
    // Scrolls the list to the card's line `line` (or leaves it), then reads what the card holds.
    const window = (line) =>
      session.execute(`
        const list = document.getElementById("chat-messages");
        const code = [...document.querySelectorAll("#chat-messages .chat-code-card pre > code")].at(-1);
        if (${line} !== null) {
          const lineHeight = parseFloat(getComputedStyle(code).lineHeight);
          list.scrollTop += code.getBoundingClientRect().top - list.getBoundingClientRect().top + ${line ?? 0} * lineHeight;
        }
        const spans = code.querySelectorAll("span");
        return { text: [...spans].map((span) => span.textContent).join(""), spans: spans.length,
                 kinds: [...new Set([...spans].map((span) => span.className))].sort(),
                 height: Math.round(code.getBoundingClientRect().height / parseFloat(getComputedStyle(code).lineHeight)) };`);
    const showing = (line, wanted) =>
      waitFor(`the card's line ${wanted}`, async () => {
        const view = await window(line);
        return view.text.includes(`let ${wanted};`) && view;
      });
    // The list follows the answer's end: the card's last lines are shown.
    let view = await showing(null, "x19999 = 19999");
    // The lines not held stand for themselves at their height, give or take how lines round.
    assert.ok(Math.abs(view.height - 20_000) <= 20, `the card is ${view.height} lines high`);
    assert.deepEqual(view.kinds, ["syntax-keyword", "syntax-number", "syntax-plain"]);
    assert.ok(view.spans < 6_000, `${view.spans} elements for the lines near the view`);
    view = await showing(0, "x0 = 0");
    assert.ok(!view.text.includes("x19999") && view.spans < 6_000, `${view.spans} elements at the card's start`);
    view = await showing(10_000, "x10000 = 10000");
    assert.ok(!view.text.includes("let x0 ") && view.spans < 6_000, `${view.spans} elements in the card's middle`);
  });

  test("a fence that closes while the answer streams is a card at once; the end keeps it and settles the rest", async () => {
    api.decorators = [decorator({ max_blocks: 5 })];
    api.plugins = [];
    await reloadPlugins(session);
    await session.execute(`document.getElementById("clear-chat").click();`);
    const held = api.holdNextStream();
    await sendMessage(session, "Zeig Code");
    await held.opened;
    held.event(token("Vorher\n```py\nprint(1)\n"));
    held.event(token("```\nDanach ```"));
    const streaming = await waitFor("the card while the answer streams", () =>
      session.execute(`
        const turn = [...document.querySelectorAll("#chat-messages > .chat-message.assistant")].at(-1);
        const card = turn.querySelector(".chat-decorated-content > .chat-code-card");
        if (!card) return false;
        // Marks what is there now: the end must keep it.
        for (const part of turn.querySelector(".chat-decorated-content").children) part.__kept = true;
        return { running: !document.getElementById("stop-chat").disabled, label: card.querySelector("header span").textContent,
                 open: turn.querySelector(".chat-decorated-content").lastElementChild.textContent };`),
    );
    assert.deepEqual(streaming, { running: true, label: "Python", open: "\nDanach ```" });
    held.event(token("js\nlet a;\n``` Ende"));
    held.event(done());
    held.end();
    await waitFor("the answer to end", async () => !(await chatView(session)).disabled.clear);
    const view = await lastAnswer(session);
    assert.deepEqual(
      view.decorated.map((part) => (part.label ? [part.label, part.code] : part.text)),
      ["Vorher\n", ["Python", "print(1)"], "\nDanach ", ["JavaScript", "let a;"], " Ende"],
    );
    const kept = await session.execute(`
      return [...[...document.querySelectorAll("#chat-messages > .chat-message.assistant")].at(-1)
        .querySelector(".chat-decorated-content").children].map((part) => part.__kept === true);`);
    // The paragraph that was open is settled in place: it lost the fence that closed after it.
    assert.deepEqual(kept, [true, true, true, false, false]);
  });

  // Fences become cards as they close while the answer streams, so its end
  // lays out only what is still open. Swapping the whole answer for its cards
  // at the end stalled the page for seconds; the target is 200 ms on an idle
  // machine, and the bound leaves room for a loaded one.
  test("a long answer with many fences ends without a stall: 50 cards, then the rest as text", async () => {
    const manyFences = PATTERNS.find((entry) => entry.name === "many fences");
    const answer = answerText(manyFences, 400_000);
    await decorateEverything(session, api);
    const { longestStretchMs } = await measureAnswer(session, api, answer, () => 0);
    const shown = await session.execute(`
      const content = [...document.querySelectorAll("#chat-messages > .chat-message.assistant")].at(-1)
        .querySelector(":scope > .chat-decorated-content");
      const parts = [...content.children];
      return { cards: parts.filter((part) => part.classList.contains("chat-code-card")).length,
               codes: [...new Set(parts.map((part) => part.querySelector("pre > code")?.textContent ?? null))],
               last: parts.at(-1).tagName, rest: parts.at(-1).textContent, parts: parts.length };`);
    const fence = "```\na\n```";
    assert.deepEqual(shown, { cards: 50, codes: ["a", null], last: "P", rest: answer.slice(50 * fence.length), parts: 51 });
    assert.ok(longestStretchMs < 1000, `the longest stretch without a frame was ${longestStretchMs} ms`);
  });

  test("more fences than the limit, and decorators that show neither language nor copy button", async () => {
    const answer = "```py\na = 1\n```\n```\nb\n```\n```\nc\n```";
    const view = await answerWith(answer, {
      decorators: [
        decorator({ max_blocks: 4, show_language: false, copy_button: false }),
        decorator({ max_blocks: 2, show_language: false, copy_button: false }),
      ],
    });
    assert.deepEqual(
      view.decorated.map((part) => part.label ?? part.text),
      ["Code", "\n", "Code", "\n```\nc\n```"],
    );
    assert.deepEqual(view.decorated.filter((part) => part.label).map((part) => part.button), [null, null]);
  });

  test("without a code-block decorator, or without a complete fence, the answer stays plain text", async () => {
    let view = await answerWith("```ts\nlet a = 1;\n```");
    assert.deepEqual([view.decorated, view.plain], [null, "```ts\nlet a = 1;\n```"]);
    view = await answerWith("```ts let a = 1;```", { decorators: [decorator()] });
    assert.deepEqual([view.decorated, view.plain], [null, "```ts let a = 1;```"]);
  });

  test("copy: the clipboard, else the document's copy command; the label returns after 1500 ms", async () => {
    await answerWith("```sh\nsudo dnf install vim\n```", { decorators: [decorator()] });
    const copyButton = async () =>
      Object.values(
        await session.execute(`return [...document.querySelectorAll("#chat-messages .chat-code-card header button")].at(-1);`),
      )[0];
    const label = () =>
      session.execute(`return [...document.querySelectorAll("#chat-messages .chat-code-card header button")].at(-1).textContent;`);
    const cases = [
      // [what the clipboard does, what the copy command answers, label]
      ["accept", true, "Kopiert"],
      ["refuse", true, "Kopiert"],
      ["refuse", false, "Kopieren fehlgeschlagen"],
    ];
    for (const [clipboard, command, expected] of cases) {
      await session.execute(
        `const [clipboard, command] = arguments;
         window.__copied = [];
         Object.defineProperty(navigator, "clipboard", { configurable: true, value: { writeText: (text) =>
           clipboard === "accept" ? (window.__copied.push(["clipboard", text]), Promise.resolve())
                                  : Promise.reject(new DOMException("refused", "NotAllowedError")) } });
         document.execCommand = (name) => {
           const area = document.querySelector("body > textarea");
           window.__copied.push([name, area ? area.value.slice(area.selectionStart, area.selectionEnd) : null]);
           return command;
         };`,
        clipboard,
        command,
      );
      const clicked = Date.now();
      await session.click(await copyButton());
      await waitFor(`the label ${expected}`, async () => (await label()) === expected);
      const copied = await session.execute("return window.__copied;");
      assert.deepEqual(copied, [[clipboard === "accept" ? "clipboard" : "copy", "sudo dnf install vim"]], clipboard);
      assert.equal(await session.execute(`return document.querySelectorAll("body > textarea").length;`), 0);
      await waitFor("the label Kopieren again", async () => (await label()) === "Kopieren", { timeout: 5000 });
      assert.ok(Date.now() - clicked >= 1400, "the label stays for about 1500 ms");
    }
  });

  test("link previews: three of four addresses, shown together in address order, one failing, opened by the desktop", async () => {
    const image = "data:image/png;base64,iVBORw0KGgo=";
    api.previews.set("https://a.example/x", { value: preview("https://a.example/x", { image_data_url: image, title: "A <img src=x onerror=alert(1)>" }) });
    api.previews.set("https://b.example/", { value: preview("https://b.example/", { description: "", image_data_url: "https://tracker.example/p.gif", final_url: "https://b.example/ende" }) });
    api.previews.set("https://c.example/y", { status: 500, body: { detail: "Zeitueberschreitung" } });
    api.previews.set("https://d.example/z", { value: preview("https://d.example/z") });
    const held = api.hold("https://a.example/x");
    const answer = "Quellen: (https://a.example/x). HTTPS://B.Example und https://a.example/x, https://c.example/y https://d.example/z";
    const turnDone = answerWith(answer, { plugins: [PREVIEWS_ON] });
    await turnDone;
    const previewRequests = () => api.received("POST", "/plugins/link-preview-plugin/link-preview");
    await waitFor("three preview requests", () => previewRequests().length === 3);
    assert.deepEqual(previewRequests().map((request) => JSON.parse(request.body)), [
      { url: "https://a.example/x", confirmed: false },
      { url: "https://b.example/", confirmed: false },
      { url: "https://c.example/y", confirmed: false },
    ]);
    // The others have answered, but nothing shows until the held one has too.
    assert.deepEqual((await lastAnswer(session)).previews, []);
    held.open();
    const view = await waitFor("the preview cards", async () => {
      const current = await lastAnswer(session);
      return current.previews?.length === 2 && current;
    });
    assert.deepEqual(view.previews, [
      {
        tag: "BUTTON",
        className: "chat-link-preview",
        title: "https://a.example/x im externen Browser oeffnen",
        image,
        lines: [["SMALL", "a.example"], ["STRONG", "A <img src=x onerror=alert(1)>"], ["SPAN", "Beschreibung von https://a.example/x"]],
      },
      {
        tag: "BUTTON",
        className: "chat-link-preview",
        title: "https://b.example/ende im externen Browser oeffnen",
        image: null,
        lines: [["SMALL", "b.example"], ["STRONG", "Titel von https://b.example/"]],
      },
    ]);
    assert.equal(view.markup, 0);

    const cards = await session.findAll("#chat-messages > .chat-message.assistant:last-child .chat-link-preview");
    await session.click(cards[1]);
    const opened = await waitFor("the desktop's opener", () => {
      const calls = harness.fakes.calls("xdg-open");
      return calls.length > 0 && calls;
    });
    assert.deepEqual(opened.map((call) => call.args), [["https://b.example/ende"]]);
  });

  test("a preview whose address the desktop refuses shows that text; all failing leaves no block; inactive means none", async () => {
    api.previews.set("https://a.example/", { value: preview("https://a.example/", { final_url: "file:///etc/passwd" }) });
    await answerWith("Siehe https://a.example/", { plugins: [PREVIEWS_ON] });
    const view = await waitFor("the card", async () => {
      const current = await lastAnswer(session);
      return current.previews?.length === 1 && current;
    });
    assert.equal(view.previews[0].title, "file:///etc/passwd im externen Browser oeffnen");
    const [card] = await session.findAll("#chat-messages > .chat-message.assistant:last-child .chat-link-preview");
    await session.click(card);
    await waitFor("the refusal in the state line", async () =>
      (await chatView(session)).state === "Nur absolute HTTP- und HTTPS-Links duerfen geoeffnet werden.");
    assert.deepEqual(harness.fakes.calls("xdg-open"), []);

    const requests = () => api.received("POST", "/plugins/link-preview-plugin/link-preview").length;
    let before = requests();
    await answerWith("https://x.example/ und https://y.example/", { plugins: [PREVIEWS_ON] });
    await waitFor("both requests", () => requests() === before + 2);
    await waitFor("the empty block removed", async () => (await lastAnswer(session)).previews === null);

    before = requests();
    await answerWith("https://a.example/", { plugins: [{ ...PREVIEWS_ON, active: false }] });
    assert.equal((await lastAnswer(session)).previews, null);
    assert.equal(requests(), before);
  });
});
