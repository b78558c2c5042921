/**
 * The plugin registry: its load (which also supplies the chat's decorators
 * and starters), the filtered cards, the declarative panels as text, and
 * activating or deactivating one plugin at a time.
 */
import { api, failureMessage, type PluginPanel, type PluginReport, type PluginStatus } from "../../api";
import { h } from "../../shell/dom";
import { element } from "../../shell/elements";
import { showState, type StateLook } from "../../shell/state-line";
import { peers } from "../../shell/peers";
import { state } from "../../shell/state";
import { activationQuestion, countLine, pluginFilters, pluginMatches, type PluginFilters } from "./filter";

/** True while an activation or deactivation runs; loads wait for none and are refused meanwhile. */
let pluginActionRunning = false;

function setPluginsState(look: StateLook, text?: string): void {
  showState("plugins-state", "plugins-state", look, text);
}

function readFilters(): PluginFilters {
  return pluginFilters(
    element<HTMLInputElement>("plugins-search").value,
    element<HTMLSelectElement>("plugins-status-filter").value,
    element<HTMLSelectElement>("plugins-confirmation-filter").value,
  );
}

export async function loadPlugins(): Promise<void> {
  if (pluginActionRunning) return;
  const refresh = element<HTMLButtonElement>("plugins-refresh");
  refresh.disabled = true;
  setPluginsState("active", "Plugin-Registry wird geladen …");
  try {
    const [report, panels, decorators, starters] = await Promise.all([
      api.getPluginReport(),
      api.getPluginPanels(),
      api.getChatDecorators(),
      api.getChatStarters(),
    ]);
    state.pluginReport = report;
    state.chatDecorators = decorators;
    state.chatStarters = starters;
    void peers.startNewChatIfUntouched();
    renderPluginCards(report, readFilters());
    renderPluginPanels(panels);
    peers.renderInspector();
    setPluginsState("success");
  } catch (error) {
    state.pluginReport = null;
    state.chatDecorators = [];
    state.chatStarters = [];
    element("plugins-list").replaceChildren();
    setPluginsState("error", failureMessage(error, "Plugins konnten nicht geladen werden."));
  } finally {
    refresh.disabled = false;
  }
}

/** The matching cards in the report's order, then the count line in the state line. */
export function renderPluginCards(report: PluginReport, filters: PluginFilters): void {
  const shown = report.plugins.filter((plugin) => pluginMatches(plugin, filters));
  const list = element("plugins-list");
  if (shown.length === 0) {
    const empty =
      report.plugins.length === 0
        ? "Keine Plugins im Registry-Ordner gefunden."
        : "Keine Plugins passen zur aktuellen Filterung.";
    list.replaceChildren(h("p", { className: "plugins-empty", text: empty }));
  } else {
    list.replaceChildren(...shown.map(pluginCard));
  }
  element("plugins-state").textContent = countLine(report, shown.length);
}

function pluginCard(plugin: PluginStatus): HTMLElement {
  const interfaces =
    plugin.allowed_interfaces.length === 0
      ? "Keine Interfaces freigegeben."
      : `Interfaces: ${plugin.allowed_interfaces.join(", ")}`;
  const note = plugin.activation_requires_confirmation
    ? "Aktivierung benötigt vorab eine Freigabe."
    : "Aktivierung ist ohne Zusatzfreigabe möglich.";
  const button = h("button", {
    className: plugin.active ? "secondary-button" : "refresh-button",
    text: plugin.active ? "Deaktivieren" : "Aktivieren",
    attrs: { type: "button" },
  });
  button.disabled = pluginActionRunning;
  button.addEventListener("click", () => void togglePlugin(plugin));
  return h(
    "article",
    { className: "plugin-card" },
    h(
      "div",
      { className: "plugin-heading" },
      h(
        "div",
        {},
        h("h3", { text: plugin.name }),
        h("p", { className: "plugin-version", text: `${plugin.version} · ${plugin.entrypoint}` }),
      ),
      h("span", {
        className: plugin.active ? "plugin-state active" : "plugin-state inactive",
        text: plugin.active ? "Aktiv" : "Inaktiv",
      }),
    ),
    h("p", { text: plugin.description }),
    h("p", { className: "plugin-interfaces", text: interfaces }),
    h("p", { className: "plugin-note", text: note }),
    h("p", { className: "plugin-metadata", text: plugin.state }),
    h("div", { className: "plugin-actions" }, button),
  );
}

/** The active plugins' panels: plain data shown as text; no plugin code runs here. */
export function renderPluginPanels(panels: readonly PluginPanel[]): void {
  const list = element("plugin-ui-panels");
  if (panels.length === 0) {
    list.replaceChildren(h("p", { className: "plugins-empty", text: "Keine aktiven deklarativen UI-Plugins." }));
    return;
  }
  list.replaceChildren(
    ...panels.map((panel) =>
      h(
        "article",
        { className: "plugin-card" },
        h(
          "div",
          { className: "plugin-heading" },
          h("h3", { text: panel.title }),
          h("span", { className: "plugin-state active", text: panel.plugin }),
        ),
        h("p", { text: panel.description }),
        h("ul", {}, ...panel.items.map((item) => h("li", { text: item }))),
      ),
    ),
  );
}

/** The filters changed: redraw the cards of the held report. */
function redrawCards(): void {
  const report = state.pluginReport;
  if (report === null) return;
  renderPluginCards(report, readFilters());
  setPluginsState("success");
}

function setActionControls(disabled: boolean): void {
  element<HTMLButtonElement>("plugins-refresh").disabled = disabled;
  for (const button of element("plugins-list").querySelectorAll("button")) button.disabled = disabled;
}

export async function togglePlugin(plugin: PluginStatus): Promise<void> {
  if (pluginActionRunning) return;
  pluginActionRunning = true;
  setActionControls(true);
  setPluginsState("active", plugin.active ? `${plugin.name} wird deaktiviert …` : `${plugin.name} wird aktiviert …`);
  let succeeded = false;
  try {
    if (plugin.active) {
      await api.deactivatePlugin(plugin.name);
    } else {
      // A declined confirmation still asks, unconfirmed: the local API decides, and its answer is shown.
      const confirmed = !plugin.activation_requires_confirmation || window.confirm(activationQuestion(plugin));
      await api.activatePlugin(plugin.name, confirmed);
    }
    succeeded = true;
  } catch (error) {
    setPluginsState("error", failureMessage(error, "Plugin-Aktion fehlgeschlagen."));
  } finally {
    pluginActionRunning = false;
    setActionControls(false);
  }
  if (succeeded) await loadPlugins();
}

export function attachPlugins(): void {
  element("plugins-refresh").addEventListener("click", () => void loadPlugins());
  element("plugins-search").addEventListener("input", redrawCards);
  element("plugins-status-filter").addEventListener("change", redrawCards);
  element("plugins-confirmation-filter").addEventListener("change", redrawCards);
}
