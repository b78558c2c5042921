/**
 * The hardware profile: analysis, and after confirmation the apply, the
 * repair and the restart of the stack with root approval.
 */
import { api, failureMessage, type HardwareProfile } from "../../api";
import { element } from "../../shell/elements";
import { oneDecimal } from "../../shell/formats";
import { peers } from "../../shell/peers";
import { refreshAll } from "../../shell/refresh";
import { renderSettingsCatalog, setSettingsState } from "./settings-form";

/** Time the restarted services get before the settings are read again. */
const RESTART_PAUSE_MS = 1500;

function summaryLines(profile: HardwareProfile): string[] {
  return [
    `CPU: ${profile.cpu_model}`,
    `Logische Threads: ${profile.logical_threads}`,
    `RAM: ${oneDecimal(profile.ram_total_bytes / 1024 ** 3)} GiB`,
    `GPU: ${profile.gpu_name ?? "keine geeignete Vulkan-GPU"}`,
    `Empfohlenes Backend: ${profile.compute_backend}`,
  ];
}

export function hardwareReport(profile: HardwareProfile): string {
  const recommendations = profile.recommendations.map(
    (entry) => `${entry.key} = ${String(entry.value)}\n  ${entry.reason}`,
  );
  return [...summaryLines(profile), "", ...recommendations].join("\n");
}

function pause(ms: number): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

export async function applyHardwareProfile(): Promise<void> {
  const button = element<HTMLButtonElement>("settings-auto-detect");
  button.disabled = true;
  setSettingsState("active", "CPU, RAM und Vulkan-Geräte werden analysiert …");
  try {
    const profile = await api.getHardwareProfile();
    element("settings-hardware-result").textContent = hardwareReport(profile);
    const count = profile.recommendations.length;
    if (count === 0) {
      setSettingsState("success", "Die aktuellen Einstellungen entsprechen bereits dem Hardwareprofil.");
      return;
    }
    const question =
      `Hardwareprofil übernehmen?\n\n${summaryLines(profile).join("\n")}\n\n` +
      `${count} Parameter werden geändert. Anschließend werden Installation und lokale AI-Dienste mit Root-Freigabe aktualisiert.`;
    if (!window.confirm(question)) {
      setSettingsState("", "Hardwareprofil wurde analysiert, aber nicht übernommen.");
      return;
    }
    await api.applyHardwareProfile();
    element("settings-state").textContent = "Profil gespeichert. Systemd-Units werden installiert …";
    await peers.runPrivilegedWorkflow("repair_and_validate");
    element("settings-state").textContent = "Installation abgeschlossen. Lokale AI-Dienste werden neu gestartet …";
    await peers.runPrivilegedWorkflow("restart_stack");
    await pause(RESTART_PAUSE_MS);
    renderSettingsCatalog(await api.getEditableSettings());
    await refreshAll();
    setSettingsState("success", "Hardwareprofil wurde gespeichert, installiert und aktiviert.");
  } catch (error) {
    setSettingsState("error", failureMessage(error, "Hardwareprofil konnte nicht angewendet werden."));
  } finally {
    button.disabled = false;
  }
}
