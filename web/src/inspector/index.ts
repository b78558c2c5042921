/**
 * The inspector column and the chat's and knowledge view's context labels.
 * Each call rebuilds its output from the page state.
 */
import type { Agent, StatusReport } from "../api";
import { element } from "../shell/elements";
import { h, setText, svg, syncChildren } from "../shell/dom";
import { formatPercent, okOrFail } from "../shell/formats";
import type { ResourceKind } from "../shell/history";
import { peers, type Peers } from "../shell/peers";
import { selectedAgent, state } from "../shell/state";
import type { ViewKey } from "../shell/views";
import "./inspector.css";
import { SPARKLINE_HEIGHT, SPARKLINE_WIDTH, sparklinePoints } from "./sparkline";

export { sparklinePoints } from "./sparkline";

type Row = readonly [label: string, value: string | Node];

function rows(entries: readonly Row[]): HTMLDListElement {
  const list = h("dl");
  for (const [label, value] of entries) {
    list.append(h("dt", { text: label }), typeof value === "string" ? h("dd", { text: value }) : h("dd", {}, value));
  }
  return list;
}

function panel(title: string, ...content: Node[]): HTMLElement {
  return h("section", { className: "inspector-panel" }, h("h3", { text: title }), ...content);
}

function modelPanel(status: StatusReport | null): HTMLElement {
  const model = status?.runtime.active_model ?? "";
  const loaded = h("dd", { className: "loaded-model-value" }, h("span", { text: model || "Kein Modell geladen" }));
  if (model !== "") {
    const label = `${model} aus dem RAM entladen`;
    const unload = h("button", {
      className: "model-unload-button",
      text: "×",
      title: label,
      attrs: { type: "button", "aria-label": label },
    });
    unload.disabled = peers.isModelUnloading(model);
    unload.addEventListener("click", () => void peers.unloadModel(model, unload));
    loaded.append(unload);
  }
  const chosen = element<HTMLSelectElement>("chat-model").value;
  const list = h("dl", {}, h("dt", { text: "Geladenes Modell" }), loaded);
  for (const [label, value] of [
    ["Gewähltes Modell", chosen || "Automatische Modellwahl"],
    ["Runner", "llama.cpp"],
    ["FastAPI", okOrFail(status?.runtime.api_running)],
    ["llama.cpp", okOrFail(status?.runtime.llama_running)],
  ] as const) {
    list.append(h("dt", { text: label }), h("dd", { text: value }));
  }
  return panel("Modell & Runner", list);
}

function agentPanel(agent: Agent | null, withTools: boolean): HTMLElement {
  const executable = agent !== null && peers.isAgentExecutable(agent);
  const entries: Row[] = [
    ["Name", agent?.name ?? "n/a"],
    ["Rolle", agent?.role ?? "n/a"],
  ];
  if (withTools) {
    entries.push(["Werkzeuge", String(agent?.allowed_tools.length ?? 0)]);
    entries.push(["Freigabe", agent === null ? "n/a" : executable ? "OK" : "erforderlich"]);
  } else {
    entries.push(["Status", agent === null ? "n/a" : executable ? "ausführbar" : "Freigabe erforderlich"]);
  }
  return panel("Aktiver Agent", rows(entries));
}

function attachedFileText(): string {
  if (state.attachedFile) return state.attachedFile.path || "keine";
  return element<HTMLSelectElement>("workspace-file").value || "keine";
}

type ViewPanels = (agent: Agent | null, status: StatusReport | null) => { title: string; panels: Node[] };

const statusPanels: ViewPanels = (_agent, status) => ({
  title: "Status",
  panels: [
    panel(
      "System",
      rows([
        ["Desktop/API", element("version").textContent || "n/a"],
        ["FastAPI", okOrFail(status?.runtime.api_running)],
        ["llama.cpp", okOrFail(status?.runtime.llama_running)],
      ]),
    ),
  ],
});

/** What the inspector shows beside each view; a view without an entry does not build. */
const VIEW_PANELS: Record<ViewKey, ViewPanels> = {
  chat: (agent, status) => ({ title: "Chat-Kontext", panels: [modelPanel(status), agentPanel(agent, false)] }),
  knowledge: () => ({
    title: "Projektkontext",
    panels: [
      panel(
        "Workspace",
        rows([
          ["Projekt", state.projectRoot || "nicht geöffnet"],
          ["Index", state.indexActive ? "aktiv" : "nicht aktiv"],
          ["Datei", attachedFileText()],
        ]),
      ),
    ],
  }),
  terminal: () => ({
    title: "Terminal",
    panels: [
      panel(
        "Ausführung",
        rows([
          ["Arbeitsverzeichnis", state.terminalDirectory || "nicht gewählt"],
          ["Root-Modus", state.rootMode ? "aktiv" : "inaktiv"],
          ["Policy", "Kernel prüft jeden Befehl"],
        ]),
      ),
    ],
  }),
  "self-development": () => ({
    title: "Selbstentwicklung",
    panels: [
      panel(
        "Status",
        rows([
          ["Aktiv", state.selfDevState?.active ? "ja" : "nein"],
          ["Stop angefordert", state.selfDevState?.stop_requested ? "ja" : "nein"],
          ["Projekt", state.selfDevRoot || state.projectRoot || "nicht gewählt"],
        ]),
      ),
    ],
  }),
  plugins: () => ({
    title: "Plugins",
    panels: [
      panel(
        "Registry",
        rows([
          ["Plugins", String(state.pluginReport?.plugins.length ?? 0)],
          ["Aktiv", String(state.pluginReport?.active_plugins.length ?? 0)],
          ["UI-Panels", "Deklarativ, kein Plugin-Code im Client"],
        ]),
      ),
    ],
  }),
  automation: () => ({
    title: "Workflows",
    panels: [
      panel(
        "Dienstverwaltung",
        rows([
          ["Workflows", String(state.workflowCatalog?.workflows.length ?? 0)],
          ["Ausführung", state.workflowRunning ? "läuft" : "bereit"],
          ["Freigaben", "pro Workflow"],
        ]),
      ),
    ],
  }),
  agents: (agent) => ({ title: "Agenten", panels: [agentPanel(agent, true)] }),
  tools: (agent) => ({ title: "Tools", panels: [agentPanel(agent, true)] }),
  "models-page": (_agent, status) => ({
    title: "Modelle",
    panels: [
      modelPanel(status),
      panel(
        "Bestand",
        rows([
          ["Lokale Modelle", String(status?.models.filter((model) => model.found).length ?? 0)],
          ["Gesamt-Tokens", String(status?.runtime.total_tokens ?? 0)],
        ]),
      ),
    ],
  }),
  "code-review": statusPanels,
  control: statusPanels,
};

function viewPanels(view: string, agent: Agent | null, status: StatusReport | null): { title: string; panels: Node[] } {
  return (Object.hasOwn(VIEW_PANELS, view) ? VIEW_PANELS[view as ViewKey] : statusPanels)(agent, status);
}

const RESOURCE_ROWS: readonly {
  kind: ResourceKind;
  label: string;
  metric: "cpu_usage_percent" | "gpu_usage_percent" | "ram_usage_percent";
}[] = [
  { kind: "cpu", label: "CPU", metric: "cpu_usage_percent" },
  { kind: "gpu", label: "GPU gesamt", metric: "gpu_usage_percent" },
  { kind: "ram", label: "RAM", metric: "ram_usage_percent" },
];

function resourcePanel(status: StatusReport | null): HTMLElement {
  const history = state.resourceHistory;
  const section = h(
    "section",
    { className: "inspector-panel resource-panel" },
    h(
      "div",
      { className: "resource-panel-heading" },
      h("h3", { text: "Systemressourcen" }),
      h("span", { className: "resource-window", text: `${history.size} Live-Messungen` }),
    ),
  );
  for (const row of RESOURCE_ROWS) {
    const current = status ? status.system_metrics[row.metric] : null;
    const drawing = svg(
      "svg",
      {
        viewBox: `0 0 ${SPARKLINE_WIDTH} ${SPARKLINE_HEIGHT}`,
        preserveAspectRatio: "none",
        role: "img",
        "aria-label": `${row.label} Verlauf`,
      },
      svg("line", { class: "resource-baseline", x1: "0", y1: "43.5", x2: String(SPARKLINE_WIDTH), y2: "43.5" }),
    );
    const points = sparklinePoints(history.values(row.kind));
    if (points !== "") drawing.append(svg("polyline", { class: "resource-line", points }));
    section.append(
      h(
        "div",
        { className: `resource-row resource-${row.kind}` },
        h("span", { text: row.label }),
        h("strong", { text: formatPercent(current) }),
        drawing,
      ),
    );
  }
  return section;
}

function chipList(chips: readonly HTMLElement[]): HTMLElement {
  return h("div", { className: "tool-chip-list" }, ...chips);
}

function activePluginsPanel(): HTMLElement {
  const active = state.pluginReport?.plugins.filter((plugin) => plugin.active) ?? [];
  if (active.length === 0) return panel("Aktive Plugins", h("p", { text: "Keine Plugins aktiv" }));
  const chips = active.map((plugin) =>
    h("span", { className: "tool-chip allowed", text: plugin.name, title: plugin.description }),
  );
  return panel("Aktive Plugins", chipList(chips));
}

export function renderInspector(): void {
  const agent = selectedAgent();
  const status = state.lastStatus;
  const { title, panels } = viewPanels(state.currentView, agent, status);
  panels.push(resourcePanel(status));
  if (agent !== null && agent.allowed_tools.length > 0) {
    panels.push(panel("Erlaubte Werkzeuge", chipList(agent.allowed_tools.map((tool) => peers.toolChip(tool)))));
  }
  panels.push(activePluginsPanel());
  setText(element("inspector-title"), title);
  syncChildren(element("inspector-content"), panels);
  peers.renderToolsView(agent);
}

export function refreshContextLabels(): void {
  const root = state.projectRoot;
  setText(element("chat-footer-project"), root ? `Projekt: ${root}` : "Projekt: kein Projekt geöffnet");
  setText(element("chat-footer-tokens"), state.chatTokenLabel);
  setText(
    element("knowledge-workspace-state"),
    root ? `${root} · ${state.indexActive ? "Index aktiv" : "Index nicht aktiv"}` : "Kein Projekt geöffnet",
  );
  renderInspector();
}

/** The slots the inspector fills. */
export const inspectorOffers: Partial<Peers> = {
  renderInspector,
  refreshContextLabels,
};
