/** Shutting the whole workstation down from the top bar or the tray. */
import { NativeCommand, callNative } from "../platform/native";
import { failureMessage } from "../api";
import { element } from "./elements";
import { setNotice } from "./notice";
import { state } from "./state";

const QUESTION =
  "Vantrel Workstation vollständig ausschalten?\n\n" +
  "Laufende Modellanfragen und Selbstentwicklungsaufgaben werden beendet. FastAPI und llama.cpp werden gestoppt; die Anwendung bleibt nicht im Tray.";

export async function requestShutdown(): Promise<void> {
  if (!window.confirm(QUESTION)) return;
  const button = element<HTMLButtonElement>("shutdown-workstation");
  const toggle = element<HTMLInputElement>("background-mode");
  button.disabled = true;
  toggle.disabled = true;
  setNotice("active", "AI-Dienste werden gestoppt und die Workstation wird beendet …");
  state.chatAbort?.abort();
  try {
    // On success the program ends, and the page with it.
    await callNative(NativeCommand.shutdownWorkstation);
  } catch (error) {
    button.disabled = false;
    toggle.disabled = false;
    setNotice("error", failureMessage(error, "Workstation konnte nicht vollständig ausgeschaltet werden."));
  }
}
