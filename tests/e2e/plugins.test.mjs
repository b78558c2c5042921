// The plugins view in the real program against the stand-in API: the load
// of the registry with its texts, the filters, the panels, activating and
// deactivating, a failing load and the next showing, and what the load gives
// a new chat: its starters, or the longer empty text.
import { after, before, beforeEach, describe, test } from "node:test";
import assert from "node:assert/strict";
import { Harness } from "./lib/harness.mjs";
import {
  answerConfirm,
  chatView,
  confirmTexts,
  done,
  failed,
  openChatPage,
  reloadChatPage,
  sendMessage,
  token,
  waitFor,
} from "./lib/standin-chat.mjs";
import {
  PluginApi,
  clickCardButton,
  plugin,
  pluginsView,
  reloadPlugins,
  setFilter,
  starter,
} from "./lib/standin-plugins.mjs";
import { showView } from "./lib/views.mjs";

const registry = () => [
  plugin("link-preview-plugin", {
    version: "2.1.0",
    description: "Zeigt Vorschauen fuer Links.",
    entrypoint: "plugins/preview/main.py",
    allowed_interfaces: ["web.preview", "chat.render"],
    active: true,
    state: "aktiv seit Start",
  }),
  plugin("code-blocks", { description: "Farbige Codebloecke <img src=x onerror=alert(1)>" }),
  plugin("shell-runner", {
    description: "Fuehrt Befehle aus.",
    allowed_interfaces: ["terminal.run"],
    activation_requires_confirmation: true,
  }),
];

describe("plugins view", () => {
  let harness, api, session;

  before(async () => {
    harness = await Harness.start(import.meta.url);
    api = await new PluginApi().start();
    api.plugins = registry();
    ({ session } = await openChatPage(harness, api));
  });

  after(async () => {
    if (session) await harness.screenshot(session, "plugins-last").catch(() => undefined);
    await api?.stop();
    await harness?.stop();
  });

  beforeEach(async () => {
    api.reset();
    api.plugins = registry();
    await answerConfirm(session, true);
    await session.execute(`for (const [id, value] of [["plugins-search", ""], ["plugins-status-filter", "all"],
      ["plugins-confirmation-filter", "all"]]) document.getElementById(id).value = value;`);
  });

  const lastRequest = (method, path) => api.received(method, path).at(-1);

  test("the start-up load gives an untouched chat its starters; a failed one keeps the markup's empty text", async () => {
    const pluginState = () => session.execute(`return document.getElementById("plugins-state").className;`);
    api.failures.set("/plugins/ui", { status: 500, body: { detail: "Panel-Ordner fehlt" } });
    await reloadChatPage(session);
    await waitFor("the failed start-up load", async () => (await pluginState()) === "plugins-state error");
    let view = await chatView(session);
    assert.deepEqual(view.turns, []);
    assert.equal(view.empty, "Noch keine Nachrichten. Alles bleibt lokal.");

    api.failures.clear();
    api.starters = [starter("Willkommen!"), starter("Frag mich etwas.", "tips")];
    const sent = (path) => api.requests.filter((request) => request.method === "GET" && request.path === path).length;
    const paths = ["/plugins", "/plugins/ui", "/plugins/chat-decorators", "/plugins/chat-starters"];
    const before = paths.map(sent);
    await reloadChatPage(session);
    view = await waitFor("the starters", async () => {
      const current = await chatView(session);
      return current.turns.length === 2 && current;
    });
    assert.deepEqual(view.turns.map((turn) => [turn.role, turn.text]), [
      ["assistant", "Willkommen!"],
      ["assistant", "Frag mich etwas."],
    ]);
    assert.equal(view.empty, null);
    assert.equal(await pluginState(), "plugins-state success");
    assert.deepEqual(paths.map(sent), before.map((count) => count + 1), "one load of four reads at start");
  });

  test("cards, count line, filters and search; texts of the API stay text", async () => {
    api.panels = [{ plugin: "link-preview-plugin", title: "Vorschau", description: "Linkkarten", items: ["<b>eins</b>", "zwei"] }];
    await showView(session, "plugins");
    let view = await reloadPlugins(session);
    assert.equal(view.state, "3 Plugins erkannt · 1 aktiv.");
    assert.equal(view.stateClass, "plugins-state success");
    assert.deepEqual(view.cards[0], {
      name: "link-preview-plugin",
      version: "2.1.0 · plugins/preview/main.py",
      badge: "Aktiv",
      badgeClass: "plugin-state active",
      lines: [
        ["", "Zeigt Vorschauen fuer Links."],
        ["plugin-interfaces", "Interfaces: web.preview, chat.render"],
        ["plugin-note", "Aktivierung ist ohne Zusatzfreigabe möglich."],
        ["plugin-metadata", "aktiv seit Start"],
      ],
      button: "Deaktivieren",
      buttonClass: "secondary-button",
      disabled: false,
      markup: 0,
    });
    // The plugin's name at the theme's h3 size, 0.96rem.
    const heading = await session.execute(`return getComputedStyle(document.querySelector("#plugins-list .plugin-card h3")).fontSize;`);
    assert.equal(heading, "15.36px");
    assert.deepEqual(view.cards[1].lines.slice(0, 3), [
      ["", "Farbige Codebloecke <img src=x onerror=alert(1)>"],
      ["plugin-interfaces", "Keine Interfaces freigegeben."],
      ["plugin-note", "Aktivierung ist ohne Zusatzfreigabe möglich."],
    ]);
    assert.equal(view.cards[1].markup, 0);
    assert.deepEqual([view.cards[2].badge, view.cards[2].button, view.cards[2].buttonClass], ["Inaktiv", "Aktivieren", "refresh-button"]);
    assert.equal(view.cards[2].lines[2][1], "Aktivierung benötigt vorab eine Freigabe.");
    assert.deepEqual(view.panels, [{ title: "Vorschau", plugin: "link-preview-plugin", description: "Linkkarten", items: ["<b>eins</b>", "zwei"] }]);
    assert.deepEqual(view.inspector, ["link-preview-plugin"]);

    // The search, typed by the user: case and blanks at both ends do not matter.
    const search = await session.find("#plugins-search");
    await session.type(search, "  SHELL ");
    view = await waitFor("the search to filter", async () => (await pluginsView(session)).cards.length === 1 && pluginsView(session));
    assert.deepEqual(view.cards.map((card) => card.name), ["shell-runner"]);
    assert.equal(view.state, "1 von 3 Plugins angezeigt · 1 aktiv.");

    const names = async () => (await pluginsView(session)).cards.map((card) => card.name);
    await setFilter(session, "plugins-search", "aktiv");
    assert.deepEqual(await names(), ["link-preview-plugin", "code-blocks", "shell-runner"]);
    await setFilter(session, "plugins-status-filter", "inactive");
    assert.deepEqual(await names(), ["code-blocks", "shell-runner"]);
    await setFilter(session, "plugins-confirmation-filter", "free");
    assert.deepEqual(await names(), ["code-blocks"]);
    await setFilter(session, "plugins-confirmation-filter", "confirmed");
    assert.deepEqual(await names(), ["shell-runner"]);
    await setFilter(session, "plugins-status-filter", "active");
    view = await pluginsView(session);
    assert.equal(view.empty, "Keine Plugins passen zur aktuellen Filterung.");
    assert.equal(view.state, "0 von 3 Plugins angezeigt · 1 aktiv.");
    assert.equal(view.stateClass, "plugins-state success");
  });

  test("an empty registry, no panels, and a report whose active list disagrees with the badges", async () => {
    api.plugins = [];
    await showView(session, "plugins");
    let view = await reloadPlugins(session);
    assert.equal(view.empty, "Keine Plugins im Registry-Ordner gefunden.");
    assert.equal(view.state, "0 Plugins erkannt · 0 aktiv.");
    assert.equal(view.panelsEmpty, "Keine aktiven deklarativen UI-Plugins.");
    assert.deepEqual(view.inspector, ["Keine Plugins aktiv"]);

    api.plugins = registry();
    api.activeList = ["code-blocks", "shell-runner"];
    view = await reloadPlugins(session);
    assert.equal(view.state, "3 Plugins erkannt · 2 aktiv.");
    assert.deepEqual(view.cards.map((card) => card.badge), ["Aktiv", "Inaktiv", "Inaktiv"]);
  });

  test("activating without confirmation: no dialog, confirmed true, the texts in order", async () => {
    await showView(session, "plugins");
    await reloadPlugins(session);
    const before = (await confirmTexts(session)).length;
    const action = api.hold("/plugins/code-blocks/activate");
    await clickCardButton(session, "code-blocks");
    let view = await waitFor("the running action", async () => {
      const current = await pluginsView(session);
      return current.state === "code-blocks wird aktiviert …" && current;
    });
    assert.equal(view.stateClass, "plugins-state active");
    assert.equal(view.refreshDisabled, true);
    assert.deepEqual(view.cards.map((card) => card.disabled), [true, true, true]);

    const read = api.hold("/plugins");
    const loadsBefore = api.loads().length;
    action.open();
    view = await waitFor("the load after the action", async () => {
      const current = await pluginsView(session);
      return current.state === "Plugin-Registry wird geladen …" && current;
    });
    assert.equal(view.stateClass, "plugins-state active");
    read.open();
    view = await waitFor("the count line", async () => {
      const current = await pluginsView(session);
      return current.stateClass === "plugins-state success" && current;
    });
    assert.equal(view.state, "3 Plugins erkannt · 2 aktiv.");
    assert.deepEqual([view.cards[1].badge, view.cards[1].button], ["Aktiv", "Deaktivieren"]);
    assert.deepEqual(view.cards.map((card) => card.disabled), [false, false, false]);
    assert.equal(api.loads().length, loadsBefore + 1);

    const request = lastRequest("POST", "/plugins/code-blocks/activate");
    assert.equal(request.query.get("confirmed"), "true");
    assert.deepEqual(JSON.parse(request.body), { confirmed: true });
    assert.equal((await confirmTexts(session)).length, before, "no dialog for a plugin that needs no confirmation");
  });

  test("a declined confirmation asks unconfirmed and shows the answer; an accepted one activates", async () => {
    await showView(session, "plugins");
    await reloadPlugins(session);
    const activations = () => api.received("POST", "/plugins/shell-runner/activate").length;
    const sent = activations();
    const asked = (await confirmTexts(session)).length;

    await answerConfirm(session, false);
    const loads = api.loads().length;
    await clickCardButton(session, "shell-runner");
    let view = await waitFor("the API's refusal", async () => {
      const current = await pluginsView(session);
      return current.stateClass === "plugins-state error" && current;
    });
    assert.deepEqual((await confirmTexts(session)).slice(asked), [
      "shell-runner wirklich aktivieren?\n\nFuehrt Befehle aus.\n\nDie Aktivierung ändert den Status des lokalen Plugins.",
    ]);
    assert.equal(activations(), sent + 1, "a declined activation is sent");
    const declined = lastRequest("POST", "/plugins/shell-runner/activate");
    assert.equal(declined.query.get("confirmed"), "false");
    assert.deepEqual(JSON.parse(declined.body), { confirmed: false });
    assert.equal(view.state, "Plugin konnte nicht aktiviert werden: Freigabe fehlt");
    assert.equal(view.cards[2].badge, "Inaktiv");
    assert.equal(view.refreshDisabled, false);
    assert.deepEqual(view.cards.map((card) => card.disabled), [false, false, false]);
    assert.equal(api.loads().length, loads, "a refused activation starts no load");

    await answerConfirm(session, true);
    await clickCardButton(session, "shell-runner");
    view = await waitFor("the activated plugin", async () => {
      const current = await pluginsView(session);
      return current.cards[2]?.badge === "Aktiv" && current.stateClass === "plugins-state success" && current;
    });
    assert.equal(activations(), sent + 2);
    const request = lastRequest("POST", "/plugins/shell-runner/activate");
    assert.equal(request.query.get("confirmed"), "true");
    assert.deepEqual(JSON.parse(request.body), { confirmed: true });
    assert.equal(view.state, "3 Plugins erkannt · 2 aktiv.");
  });

  test("deactivating, and an action the API refuses", async () => {
    await showView(session, "plugins");
    await reloadPlugins(session);
    await clickCardButton(session, "link-preview-plugin");
    let view = await waitFor("the deactivated plugin", async () => {
      const current = await pluginsView(session);
      return current.cards[0]?.badge === "Inaktiv" && current.stateClass === "plugins-state success" && current;
    });
    assert.equal(view.state, "3 Plugins erkannt · 0 aktiv.");
    assert.equal(lastRequest("POST", "/plugins/link-preview-plugin/deactivate").body, "");
    assert.deepEqual(view.inspector, ["Keine Plugins aktiv"]);

    api.failures.set("/plugins/code-blocks/activate", { status: 409, body: { detail: "Abhaengigkeit fehlt" } });
    const loads = api.loads().length;
    await clickCardButton(session, "code-blocks");
    view = await waitFor("the refusal", async () => {
      const current = await pluginsView(session);
      return current.stateClass === "plugins-state error" && current;
    });
    assert.equal(view.state, "Plugin konnte nicht aktiviert werden: Abhaengigkeit fehlt");
    assert.equal(view.refreshDisabled, false);
    assert.deepEqual(view.cards.map((card) => [card.badge, card.disabled]), [["Inaktiv", false], ["Inaktiv", false], ["Inaktiv", false]]);
    assert.equal(api.loads().length, loads, "a failed action starts no load");
    // A filter redraw puts the count line back.
    await setFilter(session, "plugins-status-filter", "all");
    assert.equal((await pluginsView(session)).state, "3 Plugins erkannt · 0 aktiv.");
  });

  test("a failing load shows its text and keeps the panels; the next showing loads again", async () => {
    api.panels = [{ plugin: "link-preview-plugin", title: "Vorschau", description: "Linkkarten", items: [] }];
    await showView(session, "plugins");
    await reloadPlugins(session);

    api.failures.set("/plugins/chat-starters", { status: 500, body: { detail: "Starter-Ordner fehlt" } });
    let view = await reloadPlugins(session);
    assert.equal(view.state, "Chat-Startnachrichten konnten nicht geladen werden: Starter-Ordner fehlt");
    assert.equal(view.stateClass, "plugins-state error");
    assert.deepEqual(view.cards, []);
    assert.equal(view.empty, null);
    assert.deepEqual(view.panels.map((panel) => panel.title), ["Vorschau"]);
    // A filter change does nothing without a report.
    await setFilter(session, "plugins-status-filter", "active");
    assert.equal((await pluginsView(session)).state, "Chat-Startnachrichten konnten nicht geladen werden: Starter-Ordner fehlt");

    api.failures.clear();
    api.failures.set("/plugins", { status: 200, body: { plugins: [] } });
    view = await reloadPlugins(session);
    assert.equal(view.state, "Die API hat einen ungueltigen Plugin-Bericht geliefert.");

    // Showing the view again while no report is held loads again, and succeeds.
    api.failures.clear();
    await setFilter(session, "plugins-status-filter", "all");
    await showView(session, "chat");
    const loads = api.loads().length;
    await showView(session, "plugins");
    view = await waitFor("the load of the showing", async () => {
      const current = await pluginsView(session);
      return current.stateClass === "plugins-state success" && current;
    });
    assert.equal(view.state, "3 Plugins erkannt · 1 aktiv.");
    assert.equal(api.loads().length, loads + 1);
    // With a report held, showing the view does not load.
    await showView(session, "chat");
    await showView(session, "plugins");
    await reloadPlugins(session);
    assert.equal(api.loads().length, loads + 2, "only the button's load was added");
  });

  test("a new chat shows the loaded starters, or the longer empty text without any", async () => {
    api.starters = [starter("  Hallo aus dem Plugin.  ")];
    await reloadPlugins(session);
    await showView(session, "chat");
    await session.execute(`document.getElementById("clear-chat").click();`);
    let view = await chatView(session);
    assert.deepEqual(view.turns.map((turn) => [turn.role, turn.text]), [["assistant", "Hallo aus dem Plugin."]]);

    // The starter is part of the transcript that the next request carries.
    const held = api.holdNextStream();
    const before = api.received("POST", "/chat/stream").length;
    await sendMessage(session, "Frage");
    await held.opened;
    assert.deepEqual(JSON.parse(api.received("POST", "/chat/stream")[before].body).history, [
      { role: "assistant", content: "Hallo aus dem Plugin." },
    ]);
    held.event(token("Antwort"));
    held.event(done());
    held.end();
    await waitFor("the answer to end", async () => !(await chatView(session)).disabled.clear);

    api.starters = [];
    await reloadPlugins(session);
    // The chat now holds an exchange, so the load leaves it alone.
    assert.equal((await chatView(session)).turns.length, 3);
    await session.execute(`document.getElementById("clear-chat").click();`);
    view = await chatView(session);
    assert.deepEqual(view.turns, []);
    assert.equal(view.empty, "Noch keine Nachrichten. Alles bleibt lokal auf dieser Workstation.");
  });

  test("a load arriving while the first answer of a new chat streams waits for it", async () => {
    const saves = () => api.received("PUT", /^\/chat\/history\//);
    // The answer completes and is saved: the chat is no longer untouched and stays.
    // The user stops it, or it ends in an error: nothing is saved, and the
    // question, what came of the answer and the failure stay all the same.
    const asked = ["Willkommen!", "Erzaehl etwas", "Es war einmal"];
    for (const { name, finish, turns, state } of [
      {
        name: "completed",
        finish: (held) => {
          held.event(token(" ein Plugin."));
          held.event(done());
          held.end();
        },
        turns: ["Willkommen!", "Erzaehl etwas", "Es war einmal ein Plugin."],
        state: "stand-in-model · 12 Prompt / 34 Antwort-Tokens",
      },
      {
        name: "stopped",
        finish: () => session.execute(`document.getElementById("stop-chat").click();`),
        turns: asked,
        state: "Erzeugung abgebrochen.",
      },
      {
        name: "error event",
        finish: (held) => {
          held.event(failed("Modell ist abgestuerzt"));
          held.end();
        },
        turns: asked,
        state: "Modell ist abgestuerzt",
      },
    ]) {
      api.starters = [starter("Willkommen!")];
      await reloadPlugins(session);
      await showView(session, "chat");
      await session.execute(`document.getElementById("clear-chat").click();`);
      const savesBefore = saves().length;
      const held = api.holdNextStream();
      await sendMessage(session, "Erzaehl etwas");
      await held.opened;
      held.event(token("Es war einmal"));
      await waitFor(`the first token (${name})`, async () => (await chatView(session)).turns[2]?.text === "Es war einmal");

      api.starters = [starter("Neue Begruessung")];
      await reloadPlugins(session);
      let view = await chatView(session);
      assert.deepEqual(view.turns.map((turn) => turn.text), asked, name);
      assert.equal(view.disabled.stop, false, `${name}: the answer still runs`);

      await finish(held);
      view = await waitFor(`the answer to end (${name})`, async () => {
        const current = await chatView(session);
        return !current.disabled.clear && current.state === state && current;
      });
      // The load's renewal has run by the time the answer's end has given the input back.
      assert.deepEqual(view.turns.map((turn) => turn.text), turns, name);
      assert.equal(view.turns[2].failed, name !== "completed", name);
      if (name === "completed") {
        await waitFor("the save", () => saves().length === savesBefore + 1);
        assert.deepEqual(JSON.parse(saves()[savesBefore].body).messages.map((message) => message.content), turns);
      } else {
        assert.equal(saves().length, savesBefore, `${name}: the failed answer is not saved`);
      }
      // The new starters open the next new chat.
      await session.execute(`document.getElementById("clear-chat").click();`);
      assert.deepEqual((await chatView(session)).turns.map((turn) => turn.text), ["Neue Begruessung"], name);
    }
  });

  test("a history that could not be loaded is not shown as empty when a later plugin load renews the chat", async () => {
    const historyText = () => session.execute(`return document.getElementById("chat-history-list").textContent;`);
    const failure = "Chat-Historie konnte nicht geladen werden: Datenbank gesperrt";
    api.json("GET", "/chat/history", { detail: "Datenbank gesperrt" }, 500);
    try {
      api.starters = [starter("Willkommen!")];
      // The start-up's plugin load ends only after the history load has failed.
      const starters = api.hold("/plugins/chat-starters");
      await reloadChatPage(session);
      await waitFor("the history's failure", async () => (await historyText()) === failure);
      starters.open();
      await waitFor("the starters", async () => (await chatView(session)).turns[0]?.text === "Willkommen!");
      assert.equal(await historyText(), failure);
      await session.execute(`document.getElementById("clear-chat").click();`);
      assert.equal(await historyText(), failure);
    } finally {
      api.holds.clear();
      api.json("GET", "/chat/history", () => api.chats);
    }
  });
});
