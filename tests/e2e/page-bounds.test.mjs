// What the page holds of what the local API sends, in the real program: a
// saved chat of adversarial text opens at once, a history past 16 MiB is
// still read, an answer or a chat event without end fails at the page's bound
// and is dropped, a setting longer than its field can hold is never sent back
// cut, a status slower than a poll round still shows, and one that never
// answers leaves one poll waiting, not one more every round.
import { after, before, beforeEach, describe, test } from "node:test";
import assert from "node:assert/strict";
import {
  chatView,
  finishChatPage,
  historyAction,
  readyChatPage,
  reloadChatPage,
  savedChat,
  sendMessage,
  startChatPage,
  waitFor,
} from "./lib/standin-chat.mjs";
import { PluginApi, decorator, plugin, reloadPlugins } from "./lib/standin-plugins.mjs";
import { statusReport } from "./lib/api.mjs";
import { settingsCatalog as standInSettings } from "./lib/standin-status.mjs";
import { showView } from "./lib/views.mjs";

const TOO_LARGE = "Die Antwort der API ist größer als 16 MiB und wurde abgebrochen.";
const EVENT_TOO_LARGE = "Ein Ereignis des Chat-Streams ist größer als 16 MiB; der Stream wurde abgebrochen.";
const HELD_BACK = "Dieser Wert passt nicht vollständig in das Eingabefeld und bleibt beim Speichern unverändert.";
const LONG_VALUE = "v".repeat(600_000);

// Writes `unit` until the page drops the connection; returns what it wrote.
function endless(res, unit) {
  const chunk = Buffer.from(unit.repeat(Math.ceil(65536 / unit.length)));
  const written = { bytes: 0, closed: false };
  res.on("close", () => {
    written.closed = true;
  });
  const pump = () => {
    while (!written.closed) {
      written.bytes += chunk.length;
      if (!res.write(chunk)) return void res.once("drain", pump);
    }
  };
  pump();
  return written;
}

// The stand-in's settings and one string longer than an input can hold.
function settingsCatalog() {
  const catalog = standInSettings();
  catalog.settings.push({
    key: "runtime.system_prompt",
    group: "runtime",
    name: "system_prompt",
    value_type: "string",
    restart_scope: "api",
    options: [],
    value: LONG_VALUE,
  });
  return catalog;
}

describe("what the page holds of the local API's answers", () => {
  let harness, api, session;

  before(async () => {
    ({ harness, api, session } = await startChatPage(import.meta.url, new PluginApi(), (api) => {
      api.catalog = settingsCatalog();
      api.json("GET", "/settings/editable", () => api.catalog);
      api.json("PUT", "/settings/editable", (request) => {
        const { changes } = JSON.parse(request.body);
        for (const setting of api.catalog.settings) {
          if (Object.hasOwn(changes, setting.key)) setting.value = changes[setting.key];
        }
        return api.catalog;
      });
    }));
  });

  after(() => finishChatPage({ harness, api, session }, "page-bounds-last"));

  beforeEach(() => readyChatPage({ api, session }));

  // Answers "/status" through `handler(request, res)` for the length of `body`.
  async function withStatus(handler, body) {
    const entry = { method: "GET", regex: /^\/status$/, handler };
    api.patterns.unshift(entry);
    try {
      await body();
    } finally {
      api.patterns = api.patterns.filter((pattern) => pattern !== entry);
    }
  }

  test("a saved chat of unclosed comments and closers after an address opens at once", async () => {
    const content = `\`\`\`\n${"/* ".repeat(400_000)}\n\`\`\`\nhttp://a.example/${")".repeat(400_000)}x`;
    api.decorators = [decorator({ max_blocks: 5, show_language: true })];
    api.plugins = [plugin("link-preview-plugin", { active: true, allowed_interfaces: ["web.preview"] })];
    api.chats = [
      savedChat("adversarial", "Kommentare", [
        { role: "user", content: "Zeig Code" },
        { role: "assistant", content },
      ]),
    ];
    await reloadChatPage(session);
    await reloadPlugins(session);
    await showView(session, "chat");
    await historyAction(session, "Kommentare", "title");
    // Square growth made this take minutes; in proportion to the text it is a moment.
    const card = await waitFor(
      "the code card of the saved answer",
      () =>
        session.execute(`
          const card = document.querySelector("#chat-messages .chat-code-card");
          return card && { label: card.querySelector("header span").textContent,
                           length: card.querySelector("pre > code").textContent.length };`),
      { timeout: 30000 },
    );
    assert.deepEqual(card, { label: "Code", length: 3 * 400_000 });
    const previews = await waitFor("the preview request", () => {
      const sent = api.received("POST", "/plugins/link-preview-plugin/link-preview");
      return sent.length > 0 && sent;
    });
    assert.equal(JSON.parse(previews[0].body).url, `http://a.example/${")".repeat(400_000)}x`);
  });

  test("a saved-chat history of 20 MiB is read and listed, and its chats open", async () => {
    const answer = "x".repeat(20 * 1024 * 1024);
    api.chats = [
      savedChat("big", "Großer Verlauf", [
        { role: "user", content: "Alles" },
        { role: "assistant", content: answer },
      ]),
      savedChat("small", "Kleiner Verlauf", [{ role: "user", content: "Kurz" }]),
    ];
    try {
      await reloadChatPage(session);
      const view = await waitFor(
        "the saved chats in the list",
        async () => {
          const current = await chatView(session);
          return current.history.length > 0 && current;
        },
        { timeout: 60000 },
      );
      assert.deepEqual(
        view.history.map((entry) => entry.title),
        ["Großer Verlauf", "Kleiner Verlauf"],
      );
      // The list is usable: a saved chat opens from it.
      await historyAction(session, "Kleiner Verlauf", "title");
      await waitFor("the small chat opened", async () => {
        const current = await chatView(session);
        return current.turns.length === 1 && current.turns[0].text === "Kurz";
      });
    } finally {
      api.chats = [];
    }
    await reloadChatPage(session);
  });

  test("a /status body without end fails the refresh with the bound's text and is dropped", async () => {
    const bodies = [];
    await withStatus(
      (request, res) => {
        res.writeHead(200, { "Content-Type": "application/json" });
        res.write('{"project": "');
        bodies.push(endless(res, "x"));
      },
      async () => {
        await session.execute(`document.getElementById("refresh").click();`);
        const notice = await waitFor(
          "the refresh to fail",
          () =>
            session.execute(`const notice = document.getElementById("notice");
              return /notice error/.test(notice.className) && notice.textContent;`),
          { timeout: 60000 },
        );
        assert.equal(notice, `FastAPI ist nicht erreichbar: ${TOO_LARGE}`);
        await waitFor("the page to drop the body", () => bodies[0]?.closed);
        // The page still answers the user at once.
        await showView(session, "agents");
        assert.equal(await session.execute(`return document.querySelector(".page.active").id;`), "page-agents");
      },
    );
    assert.ok(bodies[0].bytes >= 16 * 1024 * 1024);
    // A refresh that succeeds lifts the version lock the failed one set.
    await session.execute(`document.getElementById("refresh").click();`);
    await waitFor("a refresh that reads the status", () =>
      session.execute(`return !document.getElementById("refresh").disabled &&
        document.getElementById("version").textContent !== "Offline";`),
    );
    await showView(session, "chat");
  });

  test("a chat event that never ends fails at the bound and its stream is dropped", async () => {
    let stream;
    api.chatStream = (request, res) => {
      res.writeHead(200, { "Content-Type": "text/event-stream" });
      res.write('data: {"type":"token","content":"');
      stream = endless(res, "y");
    };
    await sendMessage(session, "Endlos?");
    const state = await waitFor(
      "the stream to fail",
      async () => {
        const view = await chatView(session);
        return !view.disabled.clear && view.state;
      },
      { timeout: 60000 },
    );
    assert.equal(state, EVENT_TOO_LARGE);
    await waitFor("the page to drop the stream", () => stream?.closed);
  });

  test("a setting longer than its field is never sent, and says so", async () => {
    api.catalog = settingsCatalog();
    await showView(session, "control");
    await session.execute(`document.getElementById("settings-reload").click();`);
    const field = await waitFor("the long setting in the form", () =>
      session.execute(`
        const label = [...document.querySelectorAll("#settings .settings-field")]
          .find((candidate) => candidate.querySelector("span").textContent === "system_prompt");
        return label && !document.getElementById("refresh").disabled && {
          readOnly: label.querySelector("input").readOnly,
          notes: [...label.querySelectorAll("small")].map((note) => note.textContent) };`),
    );
    assert.deepEqual(field, { readOnly: true, notes: ["danach FastAPI neu starten", HELD_BACK] });

    const state = () => session.execute(`return document.getElementById("settings-state").textContent;`);
    await session.execute(`document.getElementById("settings-save").click();`);
    await waitFor("the save to end", async () => (await state()) === "Keine Änderungen vorhanden.");
    assert.deepEqual(api.received("PUT", "/settings/editable"), []);

    // An edit of another field sends that field alone; the long value stays whole.
    await session.execute(`
      const label = [...document.querySelectorAll("#settings .settings-field")]
        .find((candidate) => candidate.querySelector("span").textContent === "max_loaded_models");
      label.querySelector("input").value = "2";
      document.getElementById("settings-save").click();`);
    await waitFor("the save to end", async () =>
      (await state()).startsWith("Gespeichert. Lokale AI-Dienste neu starten"),
    );
    const puts = api.received("PUT", "/settings/editable");
    assert.deepEqual(
      puts.map((request) => JSON.parse(request.body)),
      [{ changes: { "runtime.max_loaded_models": 2 } }],
    );
    assert.equal(api.catalog.settings.find((setting) => setting.key === "runtime.system_prompt").value, LONG_VALUE);
    await showView(session, "chat");
  });

  const statusWithCpu = (cpu) =>
    JSON.stringify(statusReport({ system_metrics: { ...statusReport().system_metrics, cpu_usage_percent: cpu } }));
  const footerCpu = () => session.execute(`return document.getElementById("footer-cpu").textContent;`);
  const statusReads = () => api.requests.filter((request) => request.path === "/status");

  test("a /status slower than a poll round still reaches the status bar", async () => {
    const reads = [];
    await withStatus(
      (request, res) => {
        const read = { at: Date.now(), answeredAt: null, closed: false };
        reads.push(read);
        res.on("close", () => {
          read.closed = true;
        });
        setTimeout(() => {
          if (read.closed) return;
          read.answeredAt = Date.now();
          res.writeHead(200, { "Content-Type": "application/json" });
          res.end(statusWithCpu(71.5));
        }, 7000);
      },
      async () => {
        await waitFor("the slow answer in the status bar", async () => (await footerCpu()) === "CPU 71.5%", {
          timeout: 40000,
          interval: 200,
        });
        // The slow reads were not cancelled, and no round was sent while one waited.
        for (const [index, read] of reads.slice(1).entries()) {
          assert.ok(reads[index].answeredAt !== null && read.at >= reads[index].answeredAt, `read ${index + 1} came early`);
        }
      },
    );
  });

  test("a /status that never answers holds one request over four poll rounds, and the poll goes on", async () => {
    const held = [];
    let answer = false;
    await withStatus(
      (request, res) => {
        if (answer) {
          res.writeHead(200, { "Content-Type": "application/json" });
          return res.end(statusWithCpu(12.5));
        }
        const entry = { res, at: Date.now(), closed: false };
        res.on("close", () => {
          entry.closed = true;
        });
        held.push(entry);
      },
      async () => {
        const first = await waitFor("the first poll", () => held[0], { timeout: 20000, interval: 200 });
        // Four rounds of the 5-second poll pass while it waits.
        await waitFor("four poll rounds", () => Date.now() - first.at >= 20500, { timeout: 30000, interval: 500 });
        assert.equal(statusReads().length, 1, "one status request in four rounds");
        assert.equal(first.closed, false, "the waiting read is kept");
        // Once it fails, the next round reads again.
        answer = true;
        first.res.destroy();
        await waitFor("the next poll round", () => statusReads().length === 2, { timeout: 20000, interval: 200 });
      },
    );
  });
});
