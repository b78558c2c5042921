/**
 * The models view's cards with installing and replacing a model's GGUF
 * file, the chat's model list, and the inspector's model unload.
 */
import { api, failureMessage, type ModelEntry, type ModelInstallResult, type StatusReport } from "../../api";
import { fileDialog } from "../../platform/dialogs";
import { h, syncChildren } from "../../shell/dom";
import { element } from "../../shell/elements";
import { showState, type StateLook } from "../../shell/state-line";
import { formatGiB } from "../../shell/formats";
import { setNotice } from "../../shell/notice";
import { peers } from "../../shell/peers";
import { refreshAll } from "../../shell/refresh";

const UNKNOWN = "Unbekannter Fehler";

/** Models whose unload is under way; their inspector button stays disabled across rebuilds. */
const unloading = new Set<string>();

export function isModelUnloading(name: string): boolean {
  return unloading.has(name);
}

function setModelState(look: StateLook, text: string): void {
  showState("model-management-state", "model-management-state", look, text);
}

/** The chosen GGUF file, or null when the dialog was cancelled or could not open. */
async function pickGguf(title: string): Promise<string | null> {
  try {
    const path = await fileDialog("open", {
      title,
      multiple: false,
      directory: false,
      filters: [{ name: "GGUF-Modell", extensions: ["gguf"] }],
    });
    return typeof path === "string" && path !== "" ? path : null;
  } catch {
    return null;
  }
}

function digest(result: ModelInstallResult): string {
  return `SHA-256 ${result.sha256.slice(0, 12)}…`;
}

export async function installModel(name: string, button: HTMLButtonElement): Promise<void> {
  const source = await pickGguf(`GGUF-Datei für ${name} auswählen`);
  if (source === null) return;
  button.disabled = true;
  setModelState("active", `${name} wird lokal kopiert und per SHA-256 geprüft …`);
  let result: ModelInstallResult;
  try {
    result = await api.installModel(name, source);
  } catch (error) {
    setModelState("error", failureMessage(error, UNKNOWN));
    button.disabled = false;
    return;
  }
  setModelState("success", `${result.name} installiert · ${digest(result)}`);
  // The refresh rebuilds the cards, replacing this button.
  await refreshAll();
}

export async function replaceModel(name: string, button: HTMLButtonElement): Promise<void> {
  if (!window.confirm(`${name} atomar ersetzen? Die aktuelle Datei wird vorher verifiziert gesichert.`)) return;
  const source = await pickGguf(`Neue GGUF-Datei für ${name} auswählen`);
  if (source === null) return;
  button.disabled = true;
  setModelState("active", `${name} wird gesichert und atomar ersetzt …`);
  try {
    const result = await api.updateModel(name, source);
    setModelState(
      "success",
      `${result.name} aktualisiert · ${digest(result)} · Bitte ./scripts/restart.sh ausführen, um die neue Version zu laden.`,
    );
  } catch (error) {
    setModelState("error", failureMessage(error, UNKNOWN));
  } finally {
    button.disabled = false;
  }
}

function cardButton(model: ModelEntry): HTMLButtonElement | null {
  if (!model.configured) return null;
  const button = h("button", {
    className: "secondary-button model-install-button",
    text: model.found ? "Lokale GGUF aktualisieren" : "Lokale GGUF installieren",
    attrs: { type: "button" },
  });
  const action = model.found ? replaceModel : installModel;
  button.addEventListener("click", () => void action(model.name, button));
  return button;
}

function modelCard(model: ModelEntry): HTMLElement {
  const card = h(
    "article",
    { className: "model-card" },
    h(
      "div",
      { className: "model-title" },
      h("h3", { text: model.name }),
      h("span", {
        className: model.found ? "model-state available" : "model-state missing",
        text: model.found ? "Verfügbar" : "Fehlt",
      }),
    ),
    h("p", { text: `${model.role} · ${formatGiB(model.size_bytes)}` }),
    h("p", { className: "filename", text: model.file }),
  );
  const button = cardButton(model);
  if (button) card.append(button);
  else card.append(h("p", { className: "filename", text: "Automatisch aus dem Modellordner erkannt." }));
  return card;
}

export function renderModels(report: StatusReport): void {
  syncChildren(element("models"), report.models.map(modelCard));
  peers.setChatModels(report.models);
}

export async function unloadModel(name: string, button: HTMLButtonElement): Promise<void> {
  if (!window.confirm(`${name} aus dem RAM entladen?`)) return;
  button.disabled = true;
  unloading.add(name);
  setNotice("active", `${name} wird aus dem RAM entladen …`);
  try {
    await api.unloadModel(name);
  } catch (error) {
    unloading.delete(name);
    button.disabled = false;
    // The poll may have rebuilt the inspector meanwhile, with the button disabled.
    if (!button.isConnected) peers.renderInspector();
    setNotice("error", failureMessage(error, "Modell konnte nicht entladen werden."));
    return;
  }
  unloading.delete(name);
  setNotice("success", `${name} wurde aus dem RAM entladen.`);
  await refreshAll();
}
