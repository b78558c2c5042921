/**
 * The workflows view: the local API's workflow catalogue as cards in two
 * groups. A workflow that the catalogue marks as requiring confirmation is
 * confirmed and run as root; any other runs through the local API.
 */
import { api, failureMessage, type WorkflowCatalog, type WorkflowEntry } from "../../api";
import { h } from "../../shell/dom";
import { element } from "../../shell/elements";
import { showState, type StateLook } from "../../shell/state-line";
import { peers } from "../../shell/peers";
import { refreshAll } from "../../shell/refresh";
import { state } from "../../shell/state";
import { isDisruptiveWorkflow, workflowLabel, workflowQuestion } from "../../shell/workflows";

const GROUPS: readonly { title: string; workflows: readonly string[] }[] = [
  { title: "Dienste", workflows: ["status_audit", "start_stack", "stop_stack", "restart_stack"] },
  { title: "Installation", workflows: ["install_and_validate", "repair_and_validate"] },
];

function setState(look: StateLook, text: string): void {
  showState("automation-state", "automation-state", look, text);
}

function refreshButton(): HTMLButtonElement {
  return element<HTMLButtonElement>("automation-refresh");
}

function workflowCard(entry: WorkflowEntry): HTMLElement {
  const guarded = entry.requires_confirmation;
  const description = h("p", { text: entry.description });
  if (isDisruptiveWorkflow(entry.name)) {
    description.append(
      h("br"),
      h("span", {
        className: "automation-warning",
        text: "Kann die API-Verbindung während der Ausführung unterbrechen.",
      }),
    );
  }
  const button = h("button", {
    className: guarded ? "automation-button guarded" : "automation-button",
    text: guarded ? "Prüfen und ausführen" : "Jetzt prüfen",
    attrs: { type: "button" },
  });
  button.disabled = state.workflowRunning;
  button.addEventListener("click", () => void runWorkflow(entry));
  return h(
    "article",
    { className: "automation-card" },
    h(
      "div",
      { className: "automation-heading" },
      h("h3", { text: workflowLabel(entry.name) }),
      h("span", {
        className: guarded ? "automation-mode guarded" : "automation-mode readonly",
        text: guarded ? "Freigabe erforderlich" : "Nur Prüfung",
      }),
    ),
    description,
    h("ol", { className: "automation-steps" }, ...entry.steps.map((step) => h("li", { text: step }))),
    button,
  );
}

export function renderWorkflowCards(catalog: WorkflowCatalog): void {
  const byName = new Map(catalog.workflows.map((entry) => [entry.name, entry]));
  element("automation-list").replaceChildren(
    ...GROUPS.map((group) => {
      const cards = group.workflows.flatMap((name) => {
        const entry = byName.get(name);
        return entry ? [workflowCard(entry)] : [];
      });
      return h(
        "section",
        { className: "automation-group" },
        h("h3", { text: `${group.title}:` }),
        h("div", { className: "automation-list" }, ...cards),
      );
    }),
  );
}

export async function loadWorkflows(): Promise<void> {
  if (state.workflowRunning) return;
  refreshButton().disabled = true;
  setState("active", "Dienstverwaltung wird vom Kernel geladen …");
  try {
    const catalog = await api.getWorkflows();
    state.workflowCatalog = catalog;
    renderWorkflowCards(catalog);
    setState("success", `${catalog.workflows.length} kontrollierte Abläufe verfügbar.`);
  } catch (error) {
    state.workflowCatalog = null;
    element("automation-list").replaceChildren();
    setState("error", failureMessage(error, "Dienstverwaltung konnte nicht geladen werden."));
  } finally {
    refreshButton().disabled = false;
  }
}

function confirmation(entry: WorkflowEntry): string {
  let text = `${workflowQuestion(entry.name, entry.steps)}\n\n`;
  if (isDisruptiveWorkflow(entry.name)) text += "Die lokale API-Verbindung kann dabei unterbrochen werden.\n\n";
  return text + "Der Ablauf startet unmittelbar nach dieser Freigabe.";
}

function showResult(...paragraphs: HTMLElement[]): void {
  element("automation-result").replaceChildren(...paragraphs);
}

export async function runWorkflow(entry: WorkflowEntry): Promise<void> {
  if (state.workflowRunning) return;
  if (entry.requires_confirmation && !window.confirm(confirmation(entry))) {
    setState("", "Aktion wurde nicht freigegeben.");
    return;
  }
  const label = workflowLabel(entry.name);
  state.workflowRunning = true;
  refreshButton().disabled = true;
  renderWorkflowCards(state.workflowCatalog ?? { default_workflow: entry.name, workflows: [entry] });
  setState("active", `${label} läuft …`);
  try {
    if (entry.requires_confirmation) {
      const answer = await peers.runPrivilegedWorkflow(entry.name);
      setState("success", `${label} wurde mit Root-Freigabe abgeschlossen.`);
      showResult(h("p", { className: "success", text: String(answer) }));
      await refreshAll();
    } else {
      const result = await api.runWorkflow(entry.name);
      if (result.completed) setState("success", `${label} wurde vollständig abgeschlossen.`);
      else setState("error", `Abbruch bei ${result.failed_step ?? "unbekanntem Schritt"}.`);
      showResult(
        ...result.steps.map((step) =>
          h("p", {
            className: step.return_code === 0 ? "success" : "error",
            text: `${step.step} · Exit-Code ${step.return_code}`,
          }),
        ),
      );
      if (result.completed) await refreshAll();
    }
  } catch (error) {
    setState("error", failureMessage(error, "Aktion ist fehlgeschlagen."));
  } finally {
    state.workflowRunning = false;
    refreshButton().disabled = false;
    if (state.workflowCatalog) renderWorkflowCards(state.workflowCatalog);
  }
}

export function attachWorkflows(): void {
  refreshButton().addEventListener("click", () => void loadWorkflows());
}
