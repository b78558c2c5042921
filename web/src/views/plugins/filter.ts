/** The plugin cards' filters and count line, from data alone. */
import type { PluginReport, PluginStatus } from "../../api";

export interface PluginFilters {
  /** Trimmed and lower-cased; empty means no search. */
  search: string;
  status: "all" | "active" | "inactive" | string;
  confirmation: "all" | "confirmed" | "free" | string;
}

export function pluginFilters(search: string, status: string, confirmation: string): PluginFilters {
  return { search: search.trim().toLowerCase(), status, confirmation };
}

/** The text a search looks through: every field of the card, and its state word. */
function searchText(plugin: PluginStatus): string {
  return [
    plugin.name,
    plugin.version,
    plugin.description,
    plugin.entrypoint,
    plugin.state,
    plugin.allowed_interfaces.join(" "),
    plugin.active ? "aktiv" : "inaktiv",
  ]
    .join(" ")
    .toLowerCase();
}

export function pluginMatches(plugin: PluginStatus, filters: PluginFilters): boolean {
  if (filters.status === "active" && !plugin.active) return false;
  if (filters.status === "inactive" && plugin.active) return false;
  if (filters.search !== "" && !searchText(plugin).includes(filters.search)) return false;
  if (filters.confirmation === "confirmed" && !plugin.activation_requires_confirmation) return false;
  if (filters.confirmation === "free" && plugin.activation_requires_confirmation) return false;
  return true;
}

/** The count line; the active number is the report's list, not the cards' badges. */
export function countLine(report: PluginReport, shown: number): string {
  const total = report.plugins.length;
  const active = report.active_plugins.length;
  return shown === total
    ? `${total} Plugins erkannt · ${active} aktiv.`
    : `${shown} von ${total} Plugins angezeigt · ${active} aktiv.`;
}

/** The confirmation text before activating a plugin that requires one. */
export function activationQuestion(plugin: PluginStatus): string {
  return [
    `${plugin.name} wirklich aktivieren?`,
    "",
    plugin.description,
    "",
    "Die Aktivierung ändert den Status des lokalen Plugins.",
  ].join("\n");
}
