/** The version lock's comparison, the settings value the chat lock reads and the chat lock rule. */
import type { SelfDevelopmentState, SettingsCatalog } from "../api";

/**
 * True exactly when the program's version holds more than blanks and equals
 * the local API's character for character; neither is trimmed for the
 * comparison itself.
 */
export function versionsMatch(programVersion: string, apiVersion: string): boolean {
  return programVersion.trim() !== "" && programVersion === apiVersion;
}

/** The value of "runtime.max_loaded_models" when it is a number, else 1. */
export function maxLoadedModelsOf(catalog: SettingsCatalog): number {
  const entry = catalog.settings.find((setting) => setting.key === "runtime.max_loaded_models");
  return typeof entry?.value === "number" ? entry.value : 1;
}

/** Locked exactly while one model may be loaded and a run is active or stopping. */
export function chatLockRule(maxLoadedModels: number, selfDevState: SelfDevelopmentState): boolean {
  return maxLoadedModels <= 1 && (selfDevState.active || selfDevState.stop_requested);
}
