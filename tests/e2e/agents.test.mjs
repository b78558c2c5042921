// The agents and tools views in the real program against the stand-in API:
// the cards and the chat's agent list, choosing the chat's agent (kept in
// browser storage), approving and withdrawing, the editor, and the tools view.
import { after, before, beforeEach, describe, test } from "node:test";
import assert from "node:assert/strict";
import { Harness } from "./lib/harness.mjs";
import {
  ChatApi,
  agent,
  answerConfirm,
  confirmTexts,
  openChatPage,
  reloadChatPage,
  waitFor,
} from "./lib/standin-chat.mjs";
import { showView } from "./lib/views.mjs";

const AGENTS = () => [
  agent("planner", { role: "Planning", allowed_tools: ["chat", "installation.plan"] }),
  agent("reviewer", {
    role: "Code Review",
    description: "Prüft <b>Code</b>.",
    allowed_tools: ["chat", "workspace.read", "network.fetch_url"],
    approval_required: true,
  }),
  agent("builder", {
    role: "Coding",
    allowed_tools: ["self-development", "chat"],
    approval_required: true,
    approved: true,
  }),
  agent("watcher", { role: "Monitor", allowed_tools: ["service.status"] }),
];

// What the agents view, the chat's agent list and the tools view show.
function agentsView(session) {
  return session.execute(`
    const byId = (id) => document.getElementById(id);
    return {
      state: [byId("agents-state").className, byId("agents-state").textContent],
      cards: [...document.querySelectorAll("#agents-list .agent-card")].map((card) => ({
        name: card.querySelector("h3").textContent,
        role: card.querySelector(".agent-card-header p").textContent,
        dataRole: card.dataset.role,
        selected: card.classList.contains("selected"),
        badge: [card.querySelector(".agent-state").className, card.querySelector(".agent-state").textContent],
        description: card.querySelector(":scope > p").textContent,
        markup: card.querySelector(":scope > p").children.length,
        metadata: [...card.querySelectorAll(".agent-metadata dd")].map((dd) => dd.textContent),
        chips: [...card.querySelectorAll(".tool-chip")].map((chip) => [chip.textContent, chip.title]),
        buttons: [...card.querySelectorAll(".agent-actions button")].map((b) => [b.textContent, b.className, b.disabled]),
      })),
      chatAgents: [...byId("chat-agent").options].map((o) => [o.value, o.textContent, o.disabled]),
      chosen: byId("chat-agent").value,
      authorize: byId("chat-authorize-agent").disabled,
      footer: byId("footer-agent").textContent,
      tools: byId("tools-state").textContent,
      toolCards: [...document.querySelectorAll("#tools-list .tool-card")].map((card) =>
        [...card.children].map((child) => child.textContent)),
      editorHidden: byId("agent-editor").hidden,
      stored: localStorage.getItem("vantrel-workstation.selected-agent"),
      view: document.querySelector(".page.active")?.id ?? null,
    };`);
}

// Clicks the button labelled `label` on the card of agent `name`, from the page.
function cardButton(session, name, label) {
  return session.execute(
    `const card = [...document.querySelectorAll("#agents-list .agent-card")]
       .find((c) => c.querySelector("h3").textContent === arguments[0]);
     [...card.querySelectorAll(".agent-actions button")].find((b) => b.textContent === arguments[1]).click();`,
    name,
    label,
  );
}

describe("agents and tools views", () => {
  let harness, api, session;

  before(async () => {
    harness = await Harness.start(import.meta.url);
    api = await new ChatApi().start();
    api.agents = AGENTS();
    api.defaultAgent = "planner";
    ({ session } = await openChatPage(harness, api));
  });

  // Each test starts from the four agents, no agent chosen in the browser
  // storage, a freshly loaded page and an empty request log.
  beforeEach(async () => {
    api.agents = AGENTS();
    api.defaultAgent = "planner";
    api.patterns = api.patterns.filter((route) => !route.added);
    api.json("GET", "/agents", () => ({ default_agent: api.defaultAgent, agents: api.agents }));
    await session.execute(`localStorage.removeItem("vantrel-workstation.selected-agent");`);
    await reloadChatPage(session);
    api.requests = [];
  });

  // A route this test adds; the next test starts without it.
  const refuse = (method, regex, status, detail) => {
    api.pattern(method, regex, (request, res) => {
      res.writeHead(status, { "Content-Type": "application/json" });
      res.end(JSON.stringify({ detail }));
    });
    api.patterns[0].added = true;
  };

  after(async () => {
    if (session) await harness.screenshot(session, "agents-last").catch(() => undefined);
    await api?.stop();
    await harness?.stop();
  });

  const loadsSettled = () =>
    waitFor("the agents to load", async () => {
      const view = await agentsView(session);
      return !view.state[0].includes("active") && view;
    });

  test("cards, the chat's agent list and the tools view follow the loaded agents", async () => {
    await showView(session, "agents");
    const view = await loadsSettled();
    assert.deepEqual(view.state, ["agents-state success", "4 Agenten geladen · Standard: planner."]);
    assert.deepEqual(
      view.cards.map((card) => [card.name, card.role, card.dataRole, card.selected, card.badge[1]]),
      [
        ["planner", "Planning · Standardagent", "planning", true, "Ohne Freigabe nutzbar"],
        ["reviewer", "Code Review", "code review", false, "Freigabe erforderlich"],
        ["builder", "Coding", "coding", false, "Freigegeben"],
        ["watcher", "Monitor", "monitor", false, "Ohne Freigabe nutzbar"],
      ],
    );
    const reviewer = view.cards[1];
    assert.equal(reviewer.badge[0], "agent-state blocked");
    assert.equal(reviewer.description, "Prüft <b>Code</b>.");
    assert.equal(reviewer.markup, 0);
    assert.deepEqual(reviewer.metadata, ["3", "erforderlich"]);
    assert.deepEqual(reviewer.chips, [
      ["Chat", "chat"],
      ["Dateien lesen", "workspace.read"],
      ["network / fetch url", "network.fetch_url"],
    ]);
    assert.deepEqual(reviewer.buttons, [
      ["Im Chat verwenden", "secondary-button", true],
      ["Bearbeiten", "secondary-button", false],
      ["Freigeben", "refresh-button", false],
    ]);
    assert.deepEqual(view.cards[2].buttons[2], ["Freigabe entziehen", "secondary-button", false]);
    assert.deepEqual(view.cards[0].buttons[2], ["Freigeben", "refresh-button", true]);
    assert.equal(view.cards[3].buttons[0][2], true, "an agent without chat cannot be used in the chat");

    assert.deepEqual(view.chatAgents, [
      ["planner", "planner · Planning", false],
      ["reviewer", "reviewer · Code Review · Freigabe erforderlich", true],
      ["builder", "builder · Coding", false],
    ]);
    assert.equal(view.chosen, "planner");
    assert.equal(view.authorize, true);
    assert.equal(view.footer, "Agent planner");
    assert.equal(view.stored, null, "nothing stored before the user chooses");

    await harness.screenshot(session, "agents-view");
    await showView(session, "tools");
    const tools = await agentsView(session);
    await harness.screenshot(session, "tools-view");
    assert.equal(tools.tools, "2 Werkzeuge für planner erlaubt.");
    assert.deepEqual(tools.toolCards, [
      ["Chat", "chat", "Vom aktiven Agenten erlaubt"],
      ["Installationsplan", "installation.plan", "Vom aktiven Agenten erlaubt"],
    ]);
  });

  test("choosing an agent on its card or in the chat's list is kept across a reload", async () => {
    await showView(session, "agents");
    await cardButton(session, "builder", "Im Chat verwenden");
    let view = await agentsView(session);
    assert.equal(view.view, "page-chat");
    assert.equal(view.chosen, "builder");
    assert.equal(view.stored, "builder");
    assert.equal(view.footer, "Agent builder");
    assert.deepEqual(view.cards.filter((card) => card.selected).map((card) => card.name), ["builder"]);

    await session.execute(`const list = document.getElementById("chat-agent");
      list.value = "planner"; list.dispatchEvent(new Event("change"));`);
    view = await agentsView(session);
    assert.equal(view.stored, "planner");
    assert.equal(view.tools, "2 Werkzeuge für planner erlaubt.");

    // The old document is marked, so the views read below are the reloaded page's.
    const reload = (stored) =>
      session.execute(`window.__e2eOldPage = true;
        localStorage.setItem("vantrel-workstation.selected-agent", arguments[0]); location.reload();`, stored);
    const reloadedView = (ready) =>
      waitFor("the reloaded page", async () => {
        const fresh = await session.execute("return !window.__e2eOldPage;").catch(() => false);
        if (!fresh) return false;
        const reloaded = await agentsView(session).catch(() => null);
        return reloaded && ready(reloaded) && reloaded;
      });
    await reload("builder");
    await reloadedView((reloaded) => reloaded.chosen === "builder");
    // A stored agent that still needs approval gives way to the default.
    await reload("reviewer");
    view = await reloadedView((reloaded) => reloaded.chatAgents.length === 3);
    assert.equal(view.chosen, "planner");
    assert.equal(view.stored, "reviewer");
  });

  test("approving and withdrawing ask first and reload the agents", async () => {
    await showView(session, "agents");
    await loadsSettled();
    const authorizes = () => api.received("POST", "/agents/reviewer/authorize");

    await answerConfirm(session, false);
    await cardButton(session, "reviewer", "Freigeben");
    await waitFor("the question", async () => (await confirmTexts(session)).length === 1);
    assert.equal(authorizes().length, 0);
    assert.deepEqual(await confirmTexts(session), [
      'Agent "reviewer" wirklich freigeben?\n\nRolle: Code Review\nWerkzeuge: chat, workspace.read, network.fetch_url',
    ]);

    await answerConfirm(session, true);
    await cardButton(session, "reviewer", "Freigeben");
    await waitFor("the approval", () => authorizes().length === 1);
    assert.equal(authorizes()[0].body, '{"confirmed":true}');
    let view = await waitFor("the reloaded cards", async () => {
      const current = await agentsView(session);
      return current.cards[1]?.badge[1] === "Freigegeben" && current;
    });
    assert.deepEqual(view.state, ["agents-state success", "4 Agenten geladen · Standard: planner."]);
    assert.deepEqual(view.chatAgents[1], ["reviewer", "reviewer · Code Review", false]);
    assert.equal(authorizes().length, 1, "the declined approval sent nothing");

    await cardButton(session, "reviewer", "Freigabe entziehen");
    await waitFor("the withdrawal", () => api.received("POST", "/agents/reviewer/revoke").length === 1);
    view = await waitFor("the reloaded cards", async () => {
      const current = await agentsView(session);
      return current.cards[1]?.badge[1] === "Freigabe erforderlich" && current;
    });
    assert.equal((await confirmTexts(session)).at(-1), 'Freigabe für Agent "reviewer" entziehen?');

    // A refused approval shows the service's reason after the reload.
    refuse("POST", /^\/agents\/reviewer\/authorize$/, 403, "Nicht erlaubt");
    await cardButton(session, "reviewer", "Freigeben");
    await waitFor("the refusal", async () => {
      const current = await agentsView(session);
      return current.state[1] === "Agent konnte nicht freigegeben werden: Nicht erlaubt" && current;
    });
    assert.equal((await agentsView(session)).state[0], "agents-state error");
  });

  test("the chat's Freigeben approves the chosen agent when it needs approval", async () => {
    api.agents = [agent("gate", { approval_required: true })];
    api.defaultAgent = "gate";
    await session.execute(`document.getElementById("agents-refresh").click();`);
    let view = await waitFor("the gated agent", async () => {
      const current = await agentsView(session);
      return current.chosen === "gate" && current;
    });
    assert.equal(view.authorize, false);
    await answerConfirm(session, true);
    await session.execute(`document.getElementById("chat-authorize-agent").click();`);
    view = await waitFor("the approved agent", async () => {
      const current = await agentsView(session);
      return current.authorize && current.cards[0]?.badge[1] === "Freigegeben" && current;
    });
    assert.equal(api.received("POST", "/agents/gate/authorize").length, 1);
  });

  test("the editor saves an edited and a new agent, and refuses an agent without tools", async () => {
    await showView(session, "agents");
    await waitFor("four cards", async () => (await agentsView(session)).cards.length === 4);
    const puts = () => api.received("PUT", /^\/agents\//);

    await cardButton(session, "builder", "Bearbeiten");
    const editor = await session.execute(`const byId = (id) => document.getElementById(id);
      return {
        hidden: byId("agent-editor").hidden,
        name: [byId("agent-editor-name").value, byId("agent-editor-name").readOnly],
        focused: document.activeElement.id,
        approval: byId("agent-editor-approval").checked,
        boxes: [...byId("agent-editor-tools").querySelectorAll("label")].map((label) =>
          [label.querySelector("input").value, label.textContent.trim(), label.querySelector("input").checked]),
      };`);
    assert.equal(editor.hidden, false);
    assert.deepEqual(editor.name, ["builder", true]);
    assert.equal(editor.focused, "agent-editor-name");
    assert.equal(editor.approval, true);
    assert.equal(editor.boxes.length, 12);
    assert.deepEqual(editor.boxes.filter((box) => box[2]).map((box) => box[0]), ["chat"]);
    assert.deepEqual(editor.boxes[5], ["workspace.patch", "Dateien ändern", false]);

    await session.execute(`document.getElementById("agent-editor-role").value = "   ";
      document.getElementById("agent-editor-description").value = "  Baut Dinge.  ";
      document.getElementById("agent-editor-save").click();`);
    await waitFor("the save", () => puts().length === 1);
    assert.equal(puts()[0].path, "/agents/builder");
    assert.deepEqual(JSON.parse(puts()[0].body), {
      role: "",
      description: "Baut Dinge.",
      allowed_tools: ["chat"],
      approval_required: true,
    });
    await waitFor("the editor to close and the cards to reload", async () => {
      const view = await agentsView(session);
      return view.editorHidden && view.state[1] === "4 Agenten geladen · Standard: planner." && view;
    });

    // A new agent: only "chat" is ticked at first; no tool at all is refused.
    await session.execute(`document.getElementById("agents-new").click();`);
    const fresh = await session.execute(`return [document.getElementById("agent-editor-name").readOnly,
      [...document.querySelectorAll("#agent-editor-tools input:checked")].map((box) => box.value)];`);
    assert.deepEqual(fresh, [false, ["chat"]]);
    await session.execute(`const byId = (id) => document.getElementById(id);
      byId("agent-editor-name").value = "helper-2";
      byId("agent-editor-role").value = "Helfer";
      byId("agent-editor-description").value = "Hilft.";
      byId("agent-editor-approval").checked = false;
      for (const box of byId("agent-editor-tools").querySelectorAll("input")) box.checked = false;
      byId("agent-editor-save").click();`);
    await waitFor("the refusal", async () => (await agentsView(session)).state[1] === "Mindestens ein Werkzeug muss ausgewählt sein.");
    assert.equal(puts().length, 1);
    assert.equal((await agentsView(session)).editorHidden, false);

    // A name that breaks the field's rule is held back by the form itself.
    await session.execute(`document.getElementById("agent-editor-name").value = "9x";
      document.querySelector('#agent-editor-tools input[value="terminal.execute"]').checked = true;
      document.getElementById("agent-editor-save").click();`);
    assert.equal(puts().length, 1);

    // A failed save keeps the form open with the service's message.
    refuse("PUT", /^\/agents\/helper-2$/, 422, [{ msg: "Rolle zu kurz" }, "x"]);
    await session.execute(`document.getElementById("agent-editor-name").value = "helper-2";
      document.getElementById("agent-editor-save").click();`);
    await waitFor("the failed save", async () =>
      (await agentsView(session)).state[1] === 'Agent konnte nicht gespeichert werden: Rolle zu kurz; "x"');
    assert.equal(puts().length, 2, "the name the form refused was not sent");
    assert.equal((await agentsView(session)).editorHidden, false);
    assert.deepEqual(JSON.parse(puts().at(-1).body), {
      role: "Helfer",
      description: "Hilft.",
      allowed_tools: ["terminal.execute"],
      approval_required: false,
    });
    assert.equal(await session.execute(`return document.getElementById("agent-editor-save").disabled;`), false);

    await session.execute(`document.getElementById("agent-editor-cancel").click();`);
    const closed = await session.execute(`const byId = (id) => document.getElementById(id);
      return [byId("agent-editor").hidden, byId("agent-editor-name").value, byId("agent-editor-approval").checked,
              byId("agent-editor-tools").children.length];`);
    assert.deepEqual(closed, [true, "", true, 0]);
  });

  test("a failed load empties the views and the tools view says no agent is loaded", async () => {
    api.json("GET", "/agents", { detail: "Dienst weg" }, 503);
    await session.execute(`document.getElementById("agents-refresh").click();`);
    const view = await waitFor("the failed load", async () => {
      const current = await agentsView(session);
      return current.state[0] === "agents-state error" && current;
    });
    assert.equal(view.state[1], "Agenten konnten nicht geladen werden: Dienst weg");
    assert.deepEqual(view.chatAgents, [["", "Agenten offline", false]]);
    assert.equal(view.cards.length, 0);
    assert.equal(view.authorize, true);
    assert.equal(view.footer, "Agent n/a");
    assert.equal(view.tools, "Noch kein Agent geladen.");
    assert.deepEqual(view.toolCards, []);
    assert.equal(await session.execute(`return document.getElementById("chat-agent").disabled;`), true);
  });
});
