/**
 * The terminal: one command line at a time in a chosen working directory.
 * The stack's own service actions are confirmed and run as root through
 * polkit; in root mode any command is; otherwise the local API runs it under
 * its own policy.
 */
import { api, failureMessage } from "../../api";
import { chooseFolder } from "../../platform/dialogs";
import { element } from "../../shell/elements";
import { showState, type StateLook } from "../../shell/state-line";
import { focusControl } from "../../shell/navigation";
import { peers } from "../../shell/peers";
import type { ViewDescription } from "../../shell/registry";
import { state } from "../../shell/state";
import { serviceAction } from "./route";
import { section } from "./section";
import "./terminal.css";

const NO_OUTPUT = "(keine Ausgabe)";
const ROOT_MODE_QUESTION =
  "Root-Modus aktivieren?\n\nJeder Befehl wird gegen die Root-Policy geprüft und erst nach einer Polkit-Passwortabfrage mit erhöhten Rechten ausgeführt.";

const commandInput = () => element<HTMLInputElement>("terminal-command");

/** A null look keeps the line's look and changes only its text. */
function setTerminalState(look: StateLook | null, text: string): void {
  if (look === null) element("terminal-state").textContent = text;
  else showState("terminal-state", "terminal-state", look, text);
}

function showOutput(text: string): void {
  element("terminal-output").textContent = text === "" ? NO_OUTPUT : text;
}

export async function chooseTerminalDirectory(): Promise<void> {
  const chosen = await chooseFolder("Arbeitsverzeichnis unter ~/Projects auswählen");
  if (chosen === null) return;
  state.terminalDirectory = chosen;
  element("terminal-working-directory").textContent = chosen;
  setTerminalState(null, "Arbeitsverzeichnis gewählt.");
  focusControl(commandInput());
}

export function changeRootMode(): void {
  const box = element<HTMLInputElement>("terminal-root-mode");
  if (box.checked && !window.confirm(ROOT_MODE_QUESTION)) {
    box.checked = false;
    return;
  }
  state.rootMode = box.checked;
  if (state.rootMode) setTerminalState("warning", "Root-Modus ist aktiv.");
  else setTerminalState("", "Standardmodus ist aktiv.");
}

/** Runs the command by its route and shows its outcome; a failure is left to the caller. */
async function runCommand(command: string, directory: string): Promise<void> {
  const service = serviceAction(command);
  if (service !== null) {
    if (!window.confirm(`Dienstaktion mit Root-Rechten ausführen?\n\n${service.action} ${service.unit}`)) {
      setTerminalState("warning", "Dienstaktion wurde nicht freigegeben.");
      return;
    }
    showOutput(await peers.runPrivilegedService(service.action, service.unit));
    setTerminalState("success", "Dienstaktion mit Polkit-Freigabe abgeschlossen.");
    return;
  }
  if (state.rootMode) {
    showOutput(await peers.runPrivilegedTerminal(command, directory));
    setTerminalState("success", "Root-Befehl mit Polkit-Freigabe abgeschlossen.");
    return;
  }
  const result = await api.executeTerminal(command, directory);
  showOutput(result.output);
  setTerminalState(
    result.return_code === 0 ? "success" : "error",
    `Exit-Code ${result.return_code}${result.truncated ? " · Ausgabe wurde begrenzt" : ""}`,
  );
}

export async function executeTerminalCommand(): Promise<void> {
  const command = commandInput().value.trim();
  const directory = state.terminalDirectory;
  if (directory === "") {
    setTerminalState(null, "Bitte zuerst ein Arbeitsverzeichnis auswählen.");
    return;
  }
  if (command === "") {
    setTerminalState(null, "Bitte einen Befehl eingeben.");
    return;
  }
  const execute = element<HTMLButtonElement>("terminal-execute");
  execute.disabled = true;
  commandInput().disabled = true;
  setTerminalState(
    "active",
    state.rootMode ? "Root-Befehl wird kontrolliert ausgeführt …" : "Befehl wird kontrolliert ausgeführt …",
  );
  try {
    await runCommand(command, directory);
  } catch (error) {
    setTerminalState("error", failureMessage(error, "Befehl konnte nicht ausgeführt werden."));
  } finally {
    execute.disabled = false;
    commandInput().disabled = false;
    focusControl(commandInput());
  }
}

function attach(): void {
  element("terminal-directory").addEventListener("click", () => void chooseTerminalDirectory());
  element("terminal-root-mode").addEventListener("change", changeRootMode);
  element("terminal-form").addEventListener("submit", (event) => {
    event.preventDefault();
    void executeTerminalCommand();
  });
}

export const view: ViewDescription = { key: "terminal", section, attach };
