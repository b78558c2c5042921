/** The top bar's background-mode toggle. */
import { NativeCommand, callNative } from "../platform/native";
import { failureMessage } from "../api";
import { element } from "./elements";
import { setNotice } from "./notice";

export function setBackgroundToggle(on: boolean): void {
  element<HTMLInputElement>("background-mode").checked = on;
  const control = element("background-mode-control");
  control.classList.toggle("active", on);
  control.title = on
    ? "Hintergrundmodus aktiv: AI-Dienste erhalten bei Konkurrenz weniger CPU- und I/O-Zeit"
    : "Normalmodus aktiv: AI-Dienste verwenden die normalen systemd-Gewichte";
}

/** The checkbox's change handler; the box already shows the state asked for. */
export async function changeBackgroundMode(): Promise<void> {
  const checkbox = element<HTMLInputElement>("background-mode");
  const wanted = checkbox.checked;
  checkbox.disabled = true;
  try {
    await callNative(NativeCommand.setBackgroundMode, { enabled: wanted });
    setBackgroundToggle(wanted);
    setNotice(
      "success",
      wanted
        ? "Hintergrundmodus aktiv. Andere Anwendungen werden bei Ressourcenkonkurrenz bevorzugt."
        : "Normalmodus aktiv. Die AI-Dienste verwenden wieder normale Ressourcenprioritaeten.",
    );
  } catch (error) {
    setBackgroundToggle(!wanted);
    setNotice("error", failureMessage(error, "Hintergrundmodus konnte nicht geaendert werden."));
  } finally {
    checkbox.disabled = false;
  }
}
