// Stand-in routes for the plugin registry and what it gives the chat: the
// report, panels, chat decorators and starters, activation and deactivation,
// and link previews. `PluginApi` is a ChatApi (agents, chats, the stream)
// with these routes on top. Each route can be made to fail or to wait for the
// test (`hold`), so a test decides what the page sees and when.
import { ChatApi, waitFor } from "./standin-chat.mjs";

export function plugin(name, overrides = {}) {
  return {
    name,
    version: "1.0.0",
    description: `${name} erweitert den Chat.`,
    entrypoint: `plugins/${name}/main.py`,
    allowed_interfaces: [],
    activation_requires_confirmation: false,
    active: false,
    state: "registriert",
    ...overrides,
  };
}

export const decorator = (overrides = {}) => ({
  plugin: "code-blocks",
  schema_version: 1,
  kind: "code-block",
  max_blocks: 10,
  show_language: true,
  copy_button: true,
  ...overrides,
});

export const starter = (message, plugin = "welcome") => ({
  plugin,
  schema_version: 1,
  kind: "message",
  role: "assistant",
  message,
});

export const preview = (url, overrides = {}) => ({
  url,
  final_url: url,
  title: `Titel von ${url}`,
  description: `Beschreibung von ${url}`,
  site_name: new URL(url).host,
  image_data_url: null,
  ...overrides,
});

// A gate the test opens: `wait()` settles once `open()` has been called.
class Gate {
  constructor() {
    this.done = new Promise((resolve) => {
      this.open = resolve;
    });
  }
}

const READS = { "/plugins": "report", "/plugins/ui": "panels", "/plugins/chat-decorators": "decorators", "/plugins/chat-starters": "starters" };

export class PluginApi extends ChatApi {
  constructor() {
    super();
    this.reset();
    this.pattern("GET", /^\/plugins(\/ui|\/chat-decorators|\/chat-starters)?$/, (request, res) =>
      this.answerRead(request, res),
    );
    this.pattern("POST", /^\/plugins\/([^/]+)\/(activate|deactivate)$/, (request, res, [name, action]) =>
      this.answerAction(request, res, decodeURIComponent(name), action),
    );
    this.pattern("POST", /^\/plugins\/link-preview-plugin\/link-preview$/, (request, res) =>
      this.answerPreview(request, res),
    );
  }

  // Back to an empty registry with nothing failing or held.
  reset() {
    this.plugins = [];
    // null: the names of the plugins whose `active` is true.
    this.activeList = null;
    this.panels = [];
    this.decorators = [];
    this.starters = [];
    // path -> {status, body}: that read or action answers so instead.
    this.failures = new Map();
    // path or preview address -> Gate: the answer waits until the test opens it.
    this.holds = new Map();
    // address -> {value} or {status, body}; unknown addresses answer 404.
    this.previews = new Map();
  }

  // The next answers for `key` wait until the returned gate is opened.
  hold(key) {
    const gate = new Gate();
    this.holds.set(key, gate);
    return gate;
  }

  async waitHeld(key) {
    const gate = this.holds.get(key);
    if (gate) await gate.done;
  }

  values() {
    return {
      report: {
        active_plugins: this.activeList ?? this.plugins.filter((entry) => entry.active).map((entry) => entry.name),
        plugins: this.plugins,
      },
      panels: this.panels,
      decorators: this.decorators,
      starters: this.starters,
    };
  }

  async answerRead(request, res) {
    await this.waitHeld(request.path);
    const failure = this.failures.get(request.path);
    if (failure) return send(res, failure.status, failure.body);
    send(res, 200, this.values()[READS[request.path]]);
  }

  async answerAction(request, res, name, action) {
    const path = `/plugins/${name}/${action}`;
    await this.waitHeld(path);
    const failure = this.failures.get(path);
    if (failure) return send(res, failure.status, failure.body);
    const found = this.plugins.find((entry) => entry.name === name);
    if (!found) return send(res, 404, { detail: `Plugin ${name} unbekannt` });
    if (action === "activate" && found.activation_requires_confirmation && request.query.get("confirmed") !== "true") {
      return send(res, 403, { detail: "Freigabe fehlt" });
    }
    found.active = action === "activate";
    found.state = found.active ? "aktiviert" : "deaktiviert";
    send(res, 200, found);
  }

  async answerPreview(request, res) {
    const { url } = JSON.parse(request.body);
    await this.waitHeld(url);
    const answer = this.previews.get(url);
    if (!answer) return send(res, 404, { detail: "Keine Vorschau" });
    if (answer.value) return send(res, 200, answer.value);
    send(res, answer.status, answer.body);
  }

  // The four reads of one plugin load, or the requests for a path, received so far.
  loads() {
    return this.requests.filter((request) => request.method === "GET" && request.path === "/plugins");
  }
}

function send(res, status, value) {
  res.writeHead(status, { "Content-Type": "application/json" });
  res.end(typeof value === "string" ? value : JSON.stringify(value));
}

// The plugins view's texts and states, read in one call.
export function pluginsView(session) {
  return session.execute(`
    const state = document.getElementById("plugins-state");
    const cards = [...document.querySelectorAll("#plugins-list > .plugin-card")].map((card) => ({
      name: card.querySelector("h3").textContent,
      version: card.querySelector(".plugin-version").textContent,
      badge: card.querySelector(".plugin-state").textContent,
      badgeClass: card.querySelector(".plugin-state").className,
      lines: [...card.querySelectorAll(":scope > p")].map((line) => [line.className, line.textContent]),
      button: card.querySelector(".plugin-actions button").textContent,
      buttonClass: card.querySelector(".plugin-actions button").className,
      disabled: card.querySelector(".plugin-actions button").disabled,
      markup: card.querySelectorAll("img, script").length,
    }));
    const panels = [...document.querySelectorAll("#plugin-ui-panels > .plugin-card")].map((card) => ({
      title: card.querySelector("h3").textContent,
      plugin: card.querySelector(".plugin-state").textContent,
      description: card.querySelector("p").textContent,
      items: [...card.querySelectorAll("li")].map((item) => item.textContent),
    }));
    const inspector = [...document.querySelectorAll("#inspector-content .inspector-panel")].find(
      (panel) => panel.querySelector("h3").textContent === "Aktive Plugins");
    return {
      state: state.textContent,
      stateClass: state.className,
      cards,
      empty: document.querySelector("#plugins-list > .plugins-empty")?.textContent ?? null,
      panels,
      panelsEmpty: document.querySelector("#plugin-ui-panels > .plugins-empty")?.textContent ?? null,
      refreshDisabled: document.getElementById("plugins-refresh").disabled,
      inspector: inspector ? [...inspector.querySelectorAll(".tool-chip")].map((chip) => chip.textContent)
        .concat([...inspector.querySelectorAll("p")].map((line) => line.textContent)) : null,
    };`);
}

// Runs a plugin load as the "Neu laden" button does and waits for its end.
export async function reloadPlugins(session) {
  await session.execute(`document.getElementById("plugins-refresh").click();`);
  await waitFor("the plugin load to end", async () => {
    const view = await pluginsView(session);
    return !view.refreshDisabled && /plugins-state (success|error)/.test(view.stateClass) && view;
  });
  return pluginsView(session);
}

// Sets the value of a filter control and fires the event the user's change fires.
export function setFilter(session, id, value) {
  return session.execute(
    `const control = document.getElementById(arguments[0]);
     control.value = arguments[1];
     control.dispatchEvent(new Event(control.tagName === "SELECT" ? "change" : "input", { bubbles: true }));`,
    id,
    value,
  );
}

// Clicks the action button of the plugin card named `name`, as the user does.
export async function clickCardButton(session, name) {
  const button = await session.execute(
    `return [...document.querySelectorAll("#plugins-list > .plugin-card")]
       .find((card) => card.querySelector("h3").textContent === arguments[0])
       ?.querySelector(".plugin-actions button") ?? null;`,
    name,
  );
  if (!button) throw new Error(`no plugin card ${name}`);
  await session.click(Object.values(button)[0]);
}

// A registry with long unbroken texts, for checks of the view's layout.
export function longPluginSample() {
  const long = "sehr-langer-plugin-name-ohne-leerzeichen-".repeat(4);
  return {
    plugins: [
      plugin(long, { description: "Beschreibung ".repeat(30), allowed_interfaces: ["web.preview", long], active: true }),
      plugin("code-blocks", { entrypoint: `plugins/${long}/main.py`, activation_requires_confirmation: true }),
      plugin("shell-runner"),
      plugin("link-preview-plugin", { active: true, allowed_interfaces: ["web.preview"] }),
    ],
    panels: [{ plugin: long, title: long, description: "Panel ".repeat(40), items: [long, "zwei"] }],
    decorators: [decorator()],
    starters: [],
  };
}

// The four plugin reads on any stand-in, answering `sample` (for tests that
// only need the view filled, not driven).
export function withPluginRoutes(api, sample = longPluginSample()) {
  api.json("GET", "/plugins", () => ({
    active_plugins: sample.plugins.filter((entry) => entry.active).map((entry) => entry.name),
    plugins: sample.plugins,
  }));
  api.json("GET", "/plugins/ui", () => sample.panels);
  api.json("GET", "/plugins/chat-decorators", () => sample.decorators);
  api.json("GET", "/plugins/chat-starters", () => sample.starters);
  return api;
}
