/**
 * The settings view: the status cards, the diagnosis with its deterministic
 * plan, the plan's proposal and approval, and the release update.
 */
import "./status.css";
import { diagnosticsSeverity, failureMessage, type DiagnosticsReport, type StatusReport } from "../../api";
import { h, syncChildren } from "../../shell/dom";
import { element } from "../../shell/elements";
import type { ViewDescription } from "../../shell/registry";
import { attachPlan, showPlan } from "./plan";
import { attachRelease } from "./release";
import { attachConfiguration } from "./configuration";
import { section } from "./section";
import { renderSettingsCatalog } from "./settings-form";

function statusCard(title: string, active: boolean, text: string): HTMLElement {
  return h(
    "article",
    { className: "status-card" },
    h("span", {
      className: active ? "status-marker active" : "status-marker inactive",
      text: active ? "Aktiv" : "Inaktiv",
    }),
    h("h3", { text: title }),
    h("p", { text }),
  );
}

export function renderStatusCards(report: StatusReport): void {
  const runtime = report.runtime;
  const model = runtime.active_model;
  syncChildren(element("overview"), [
    statusCard(
      "Lokaler Assistent",
      runtime.api_running && runtime.llama_running,
      model ? `Bereit · ${model}` : "Bereit · Modellwahl automatisch",
    ),
    statusCard("FastAPI", runtime.api_running, "Lokale Kernel-Schnittstelle auf dem konfigurierten API-Port"),
    statusCard("llama-server", runtime.llama_running, `Aktives Modell: ${model || "keines"}`),
    statusCard(
      "Installation",
      runtime.installed,
      runtime.installed ? "Sollzustand ist installiert" : "Installation unvollständig",
    ),
  ]);
}

const SUMMARY = {
  ready: () => "Bereit – der konfigurierte Sollzustand ist vollständig erfüllt.",
  critical: (n: number) =>
    `${n} Abweichung(en) erkannt. Mindestens eine Maßnahme erfordert eine manuelle Entscheidung.`,
  warning: (n: number) => `${n} Abweichung(en) erkannt. Alle vorgeschlagenen Maßnahmen sind automatisierbar.`,
} as const;

const timeFormat = new Intl.DateTimeFormat("de-DE", { hour: "2-digit", minute: "2-digit", second: "2-digit" });

export function showDiagnosis(report: DiagnosticsReport): void {
  const severity = diagnosticsSeverity(report);
  const summary = element("diagnostic-summary");
  summary.className = `diagnostic-summary ${severity}`;
  summary.textContent = SUMMARY[severity](report.actions.length);
  syncChildren(
    element("diagnostic-actions"),
    report.actions.map((action) => {
      let metadata = `${action.action} · ${action.issue_codes.join(", ")}`;
      if (action.requires_privileges) metadata += " · benötigt Systemrechte";
      return h(
        "article",
        { className: "diagnostic-action" },
        h(
          "div",
          { className: "diagnostic-action-heading" },
          h("h3", { text: action.component }),
          h("span", {
            className: action.automatic ? "model-state available" : "model-state missing",
            text: action.automatic ? "Automatisch" : "Manuell",
          }),
        ),
        h("p", { text: action.reason }),
        h("p", { className: "diagnostic-metadata", text: metadata }),
      );
    }),
  );
  element("diagnostic-time").textContent = `Geprüft ${timeFormat.format(new Date())}`;
  showPlan(
    report.actions.map(({ action, component }) => ({ action, component })),
    "Deterministischer Kernelplan",
    true,
  );
}

export function showDiagnosisFailure(error: unknown): void {
  const summary = element("diagnostic-summary");
  summary.className = "diagnostic-summary critical";
  summary.textContent = failureMessage(error, "Unbekannter Fehler");
  element("diagnostic-actions").replaceChildren();
  element("diagnostic-time").textContent = "Diagnose nicht verfügbar";
  showPlan([], "Kernelplan nicht verfügbar", false);
}

export const view: ViewDescription = {
  key: "control",
  section,
  attach() {
    attachPlan();
    attachRelease();
    attachConfiguration();
  },
  offers: { renderStatusCards, showDiagnosis, showDiagnosisFailure, renderSettingsCatalog },
};
