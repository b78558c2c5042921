/** Handlers of the settings view's service buttons and "Konfiguration" section. */
import "./configuration.css";
import { element } from "../../shell/elements";
import { applyHardwareProfile } from "./hardware";
import { attachServiceButtons } from "./services";
import { saveSettings } from "./settings-form";

export function attachConfiguration(): void {
  attachServiceButtons();
  element("settings-save").addEventListener("click", () => void saveSettings());
  element("settings-auto-detect").addEventListener("click", () => void applyHardwareProfile());
}
