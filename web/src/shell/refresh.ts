/**
 * Keeping the shown status current: the full refresh with the version lock,
 * and the 5-second status poll, which never touches the lock.
 */
import { api, failureMessage, type DiagnosticsReport, type SettingsCatalog, type StatusReport } from "../api";
import { invoke } from "../platform/bridge";
import { keepingViewArea, keepingViewAreaThrough } from "./dom";
import { element } from "./elements";
import { setNotice } from "./notice";
import { peers } from "./peers";
import { chatLockRule, maxLoadedModelsOf, versionsMatch } from "./rules";
import { state } from "./state";

const UNKNOWN = "Unbekannter Fehler";

/** The program's version from its built-in configuration. */
export async function readProgramVersion(): Promise<string> {
  const version = await invoke<unknown>("plugin:app|version");
  if (typeof version !== "string") throw "version is not a text";
  return version;
}

/** Applies a status that the full refresh accepted, with the program's version. */
export function renderStatusReport(report: StatusReport, programVersion: string): void {
  state.lastStatus = report;
  state.resourceHistory.add(report.system_metrics);
  peers.renderStatusBar(report);
  peers.renderStatusCards(report);
  peers.renderModels(report);
  peers.fillRoleSelects(report.models);
  state.versionMatch = versionsMatch(programVersion, report.version);
  element("version").textContent = `Desktop ${programVersion} · Kernel ${report.version}`;
  if (state.versionMatch) {
    setNotice("success", `${report.project} ist erreichbar.`);
  } else {
    setNotice(
      "error",
      `Versionskonflikt: Desktop ${programVersion}, API ${report.version}. Bitte Projekt-Services und Desktop gemeinsam aktualisieren.`,
    );
  }
  element<HTMLButtonElement>("send-chat").disabled = !state.versionMatch;
}

function showUnreachable(failure: unknown): void {
  setNotice("error", `FastAPI ist nicht erreichbar: ${failureMessage(failure, UNKNOWN)}`);
  element("overview").replaceChildren();
  element("models").replaceChildren();
  element("version").textContent = "Offline";
  state.versionMatch = false;
  element<HTMLButtonElement>("send-chat").disabled = true;
  state.lastStatus = null;
  peers.renderStatusBar(null);
  peers.renderInspector();
}

/** The full refresh. Reports its failures itself and never fails. */
export async function refreshAll(): Promise<void> {
  const refresh = element<HTMLButtonElement>("refresh");
  refresh.disabled = true;
  try {
    await keepingViewAreaThrough(refreshSteps);
  } catch (error) {
    // A step that fails must neither leave the button off nor hold up the start-up that awaits this.
    setNotice("error", `Aktualisierung fehlgeschlagen: ${failureMessage(error, UNKNOWN)}`);
  } finally {
    refresh.disabled = false;
  }
}

async function refreshSteps(): Promise<void> {
  keepingViewArea(() => {
    setNotice("", "Status und Diagnose werden geladen …");
    const summary = element("diagnostic-summary");
    summary.className = "diagnostic-summary loading";
    summary.textContent = "Diagnose wird geladen …";
  });

  const [status, diagnosis, settings, version] = await Promise.allSettled([
    api.getStatus(),
    api.getInstallationPlan(),
    api.getEditableSettings(),
    readProgramVersion(),
  ]);
  keepingViewArea(() => renderRefresh(status, diagnosis, settings, version));
}

/** Applies what the full refresh read; runs to its end without waiting. */
function renderRefresh(
  status: PromiseSettledResult<StatusReport>,
  diagnosis: PromiseSettledResult<DiagnosticsReport>,
  settings: PromiseSettledResult<SettingsCatalog>,
  version: PromiseSettledResult<string>,
): void {
  if (status.status === "fulfilled" && version.status === "fulfilled") {
    renderStatusReport(status.value, version.value);
  } else {
    showUnreachable(status.status === "rejected" ? status.reason : (version as PromiseRejectedResult).reason);
  }

  if (diagnosis.status === "fulfilled") peers.showDiagnosis(diagnosis.value);
  else peers.showDiagnosisFailure(diagnosis.reason);

  if (settings.status === "fulfilled") {
    state.maxLoadedModels = maxLoadedModelsOf(settings.value);
    if (state.selfDevState !== null) peers.setChatLock(chatLockRule(state.maxLoadedModels, state.selfDevState));
    peers.renderSettingsCatalog(settings.value);
  } else {
    element("settings").textContent = failureMessage(settings.reason, UNKNOWN);
  }

  if (status.status === "fulfilled" && diagnosis.status === "rejected") {
    setNotice("error", `${status.value.project} ist erreichbar, die Diagnose jedoch nicht.`);
  }

  peers.renderInspector();
}

/**
 * True while a poll's status read waits for its answer. A round that comes
 * meanwhile is skipped, not sent: a service that never answers holds one
 * request of the page, not one more every round, and a slow answer still
 * arrives and is shown.
 */
let pollWaiting = false;

/** One round of the status poll; a failed read leaves everything as it was. */
export async function pollStatus(): Promise<void> {
  if (document.hidden || pollWaiting) return;
  pollWaiting = true;
  let report: StatusReport;
  try {
    report = await api.getStatus();
  } catch {
    return;
  } finally {
    pollWaiting = false;
  }
  state.lastStatus = report;
  state.resourceHistory.add(report.system_metrics);
  peers.renderStatusBar(report);
  peers.renderInspector();
}
