/**
 * The settings view's service buttons: start, stop and restart the stack,
 * always confirmed and always through the privileged native command.
 */
import { api, failureMessage, MessageFailure } from "../../api";
import { element } from "../../shell/elements";
import { showState, type StateLook } from "../../shell/state-line";
import { peers } from "../../shell/peers";
import { refreshAll } from "../../shell/refresh";
import { state } from "../../shell/state";
import { workflowLabel, workflowQuestion } from "../../shell/workflows";

const BUTTONS = [
  ["settings-services-start", "start_stack"],
  ["settings-services-stop", "stop_stack"],
  ["settings-services-restart", "restart_stack"],
] as const;

function setServicesState(look: StateLook, text: string): void {
  showState("settings-services-state", "service-control-state", look, text);
}

export function setServiceButtonsDisabled(disabled: boolean): void {
  for (const [id] of BUTTONS) element<HTMLButtonElement>(id).disabled = disabled;
}

export async function runServiceWorkflow(name: string): Promise<void> {
  if (state.workflowRunning) return;
  let started = false;
  try {
    let catalog = state.workflowCatalog;
    if (catalog === null) {
      catalog = await api.getWorkflows();
      state.workflowCatalog = catalog;
      // Another run may have begun while the catalogue loaded.
      if (state.workflowRunning) return;
    }
    const entry = catalog.workflows.find((workflow) => workflow.name === name);
    if (!entry) throw new MessageFailure(`Dienstaktion ist nicht verfügbar: ${name}`);
    if (!window.confirm(workflowQuestion(name, entry.steps))) {
      setServicesState("", "Dienstaktion wurde nicht freigegeben.");
      return;
    }
    const label = workflowLabel(name);
    state.workflowRunning = true;
    started = true;
    setServiceButtonsDisabled(true);
    setServicesState("active", `${label} läuft …`);
    await peers.runPrivilegedWorkflow(name);
    setServicesState("success", `${label} wurde mit Root-Freigabe abgeschlossen.`);
    await refreshAll();
  } catch (error) {
    setServicesState("error", failureMessage(error, "Dienstaktion ist fehlgeschlagen."));
  } finally {
    // Only the run this call started is ended here, never one that began meanwhile.
    if (started) {
      state.workflowRunning = false;
      setServiceButtonsDisabled(false);
    }
  }
}

export function attachServiceButtons(): void {
  for (const [id, workflow] of BUTTONS) {
    element(id).addEventListener("click", () => void runServiceWorkflow(workflow));
  }
}
