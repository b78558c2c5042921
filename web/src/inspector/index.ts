/**
 * The live status surfaces: the inspector column, the status bar, the
 * sidebar's system indicator and the chat's and knowledge view's context
 * labels. Each call rebuilds its output from the page state.
 */
import type { Agent, StatusReport } from "../api";
import { element } from "../shell/elements";
import { h, setClass, setText, svg, syncChildren } from "../shell/dom";
import { formatMemoryPair, formatPercent, formatTokenTotal, oneDecimal } from "../shell/formats";
import type { ResourceKind } from "../shell/history";
import { peers, type Peers } from "../shell/peers";
import { selectedAgent, state } from "../shell/state";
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

function okOrFail(running: boolean | undefined): string {
  return running ? "OK" : "Fail";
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

function viewPanels(view: string, agent: Agent | null, status: StatusReport | null): { title: string; panels: Node[] } {
  switch (view) {
    case "chat":
      return { title: "Chat-Kontext", panels: [modelPanel(status), agentPanel(agent, false)] };
    case "knowledge":
      return {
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
      };
    case "terminal":
      return {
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
      };
    case "self-development":
      return {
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
      };
    case "plugins":
      return {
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
      };
    case "automation":
      return {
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
      };
    case "agents":
      return { title: "Agenten", panels: [agentPanel(agent, true)] };
    case "tools":
      return { title: "Tools", panels: [agentPanel(agent, true)] };
    case "models-page":
      return {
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
      };
    default:
      return {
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
      };
  }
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

export function renderSystemIndicator(report: StatusReport | null): void {
  const ready = report !== null && report.runtime.api_running && report.runtime.llama_running;
  setClass(element("sidebar-kernel-dot"), ready ? "system-dot online" : "system-dot offline");
  setText(element("sidebar-system-label"), ready ? "Alle Systeme betriebsbereit" : "Dienststatus prüfen");
  setText(
    element("sidebar-system-detail"),
    report
      ? `FastAPI ${okOrFail(report.runtime.api_running)} · llama.cpp ${okOrFail(report.runtime.llama_running)}`
      : "FastAPI n/a · llama.cpp n/a",
  );
}

export function renderFooterAgent(): void {
  setText(element("footer-agent"), state.selectedAgentName ? `Agent ${state.selectedAgentName}` : "Agent n/a");
}

function serviceField(id: string, name: string, running: boolean): void {
  const field = element(id);
  setClass(field, running ? "footer-status ok" : "footer-status fail");
  setText(field, `${name} ${running ? "OK" : "Fail"}`);
}

function servicesState(className: string, text: string): void {
  const line = element("settings-services-state");
  setClass(line, className);
  setText(line, text);
}

export function renderStatusBar(report: StatusReport | null): void {
  renderSystemIndicator(report);
  if (report === null) {
    setText(element("footer-cpu"), "CPU n/a");
    setText(element("footer-gpu"), "GPU n/a");
    setText(element("footer-ram"), "RAM n/a");
    setText(element("footer-model"), "Modell n/a");
    renderFooterAgent();
    serviceField("footer-fastapi", "FastAPI", false);
    serviceField("footer-llama", "llama.cpp", false);
    setText(element("footer-tokens"), "Token Gesamt 0");
    // The services' line is only ever rewritten from a status read: it keeps a service action's outcome.
    return;
  }
  const metrics = report.system_metrics;
  const runtime = report.runtime;
  setText(element("footer-cpu"), `CPU ${formatPercent(metrics.cpu_usage_percent)}`);
  setText(element("footer-gpu"), `GPU ${formatPercent(metrics.gpu_usage_percent)}`);
  setText(
    element("footer-ram"),
    `RAM ${oneDecimal(metrics.ram_usage_percent)}% (${formatMemoryPair(metrics.ram_used_bytes, metrics.ram_total_bytes)})`,
  );
  setText(element("footer-model"), `Modell ${runtime.active_model || "auto"}`);
  renderFooterAgent();
  serviceField("footer-fastapi", "FastAPI", runtime.api_running);
  serviceField("footer-llama", "llama.cpp", runtime.llama_running);
  setText(element("footer-tokens"), `Token Gesamt ${formatTokenTotal(runtime.total_tokens)}`);
  if (runtime.llama_running) {
    servicesState("service-control-state success", "FastAPI und llama.cpp sind erreichbar.");
  } else {
    servicesState(
      "service-control-state error",
      "FastAPI ist erreichbar, llama.cpp jedoch nicht. Details stehen in Diagnose und systemd-Journal.",
    );
  }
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
  renderStatusBar,
  renderFooterAgent,
  refreshContextLabels,
};
