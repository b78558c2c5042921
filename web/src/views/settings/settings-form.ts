/**
 * The settings view's "Konfiguration" section: the editable settings as a
 * form grouped by setting group, and saving only the values that changed.
 */
import { api, failureMessage, type RestartScope, type SettingParameter, type SettingsCatalog } from "../../api";
import { h, keepingViewArea, keepingViewAreaThrough } from "../../shell/dom";
import { element } from "../../shell/elements";
import { showState, type StateLook } from "../../shell/state-line";
import { refreshAll } from "../../shell/refresh";
import { readEdited, settingChanges, type ControlReading } from "./setting-values";

type Control = HTMLSelectElement | HTMLTextAreaElement | HTMLInputElement;

const RESTART_NOTES: Record<RestartScope, string> = {
  install: "danach Installation/Reparatur ausfuehren",
  stack: "danach lokale AI-Dienste neu starten",
  api: "danach FastAPI neu starten",
  none: "sofort wirksam",
};

const SAVED_TEXTS: Record<RestartScope, string> = {
  install: "Gespeichert. Geaenderte Unit-Parameter muessen ueber Installation/Reparatur angewendet werden.",
  stack: "Gespeichert. Lokale AI-Dienste neu starten, um alle Laufzeitwerte anzuwenden.",
  api: "Gespeichert. FastAPI neu starten, um alle Werte anzuwenden.",
  none: "Einstellungen gespeichert. Kein Neustart erforderlich.",
};

/** Under a field whose control could not take the whole value: it is not sent. */
const HELD_BACK_NOTE = "Dieser Wert passt nicht vollständig in das Eingabefeld und bleibt beim Speichern unverändert.";

const FIXED_LABELS: ReadonlyMap<string, string> = new Map([
  ["runtime.gpu", "gpu (llama.cpp-Offloading)"],
  ["runtime.op_offload", "op_offload (Rechenoperationen)"],
]);

let loadedCatalog: SettingsCatalog | null = null;
const settingControls = new Map<string, Control>();
/** What each control showed when it was rendered: a save reads only the controls that differ from it. */
const shownReadings = new Map<string, ControlReading>();

export function setSettingsState(look: StateLook, text: string): void {
  showState("settings-state", "service-control-state", look, text);
}

function textForm(value: SettingParameter["value"]): string {
  return Array.isArray(value) ? value.join(",") : String(value);
}

function truthy(value: SettingParameter["value"]): boolean {
  if (typeof value === "boolean") return value;
  if (typeof value === "number") return value !== 0;
  if (typeof value === "string") return value !== "";
  return true;
}

function control(setting: SettingParameter): Control {
  if (setting.options.length > 0) {
    const list = h("select", { className: "settings-select" });
    for (const option of setting.options) list.append(h("option", { text: option, attrs: { value: option } }));
    const current = textForm(setting.value);
    // A value that is none of the options leaves the list without a chosen entry.
    list.selectedIndex = setting.options.indexOf(current);
    return list;
  }
  switch (setting.value_type) {
    case "string_list":
    case "integer_list": {
      const area = h("textarea", { attrs: { rows: "3" } });
      return holding(area, Array.isArray(setting.value) ? setting.value.join("\n") : "");
    }
    case "boolean": {
      const box = h("input", { attrs: { type: "checkbox" } });
      box.checked = truthy(setting.value);
      return box;
    }
    case "integer":
    case "number": {
      // A number field would show a stored text such as "abc" as empty: a text field shows it, to be corrected.
      const attrs: Record<string, string> =
        typeof setting.value === "number"
          ? { type: "number", step: setting.value_type === "integer" ? "1" : "any" }
          : { type: "text" };
      return holding(h("input", { attrs }), textForm(setting.value));
    }
    default:
      return holding(h("input", { attrs: { type: "text" } }), textForm(setting.value));
  }
}

/**
 * The control showing `text`. One that cannot hold all of it (a text field
 * keeps at most 524,288 characters and no line break) is read-only: what it
 * shows is not what the service holds, and as it cannot be edited a save
 * leaves that setting alone.
 */
function holding(input: HTMLInputElement | HTMLTextAreaElement, text: string): Control {
  input.value = text;
  if (input.value !== text) input.readOnly = true;
  return input;
}

function reading(input: Control): ControlReading {
  if (input instanceof HTMLSelectElement) {
    const chosen = input.selectedOptions[0];
    // The value holds the option's exact text; `text` comes back with its white space collapsed.
    return chosen ? { text: chosen.value } : { unchosen: true };
  }
  if (input instanceof HTMLInputElement && input.type === "checkbox") return { checked: input.checked };
  return { text: input.value };
}

export function renderSettingsCatalog(catalog: SettingsCatalog): void {
  loadedCatalog = catalog;
  settingControls.clear();
  shownReadings.clear();
  const groups = new Map<string, HTMLElement>();
  const sections: HTMLElement[] = [];
  for (const setting of catalog.settings) {
    let fields = groups.get(setting.group);
    if (!fields) {
      fields = h("div", { className: "settings-fields" });
      groups.set(setting.group, fields);
      sections.push(h("section", { className: "settings-group" }, h("h3", { text: setting.group }), fields));
    }
    const input = control(setting);
    settingControls.set(setting.key, input);
    shownReadings.set(setting.key, reading(input));
    const held = !(input instanceof HTMLSelectElement) && input.readOnly;
    fields.append(
      h(
        "label",
        { className: "settings-field" },
        h("span", { text: FIXED_LABELS.get(setting.key) ?? setting.name }),
        input,
        h("small", { text: RESTART_NOTES[setting.restart_scope] }),
        ...(held ? [h("small", { className: "settings-held-back", text: HELD_BACK_NOTE })] : []),
      ),
    );
  }
  element("settings").replaceChildren(...sections);
  setSettingsState(
    "",
    `${catalog.settings.length} Parameter editierbar. Geschuetzt: ${catalog.protected_groups.join(", ")}.`,
  );
}

const API_PORT_SETTING = "server.api_port";

/** The save, after which the view area stands where the user had it. */
export function saveSettings(): Promise<void> {
  return keepingViewAreaThrough(saveSettingsSteps);
}

async function saveSettingsSteps(): Promise<void> {
  const catalog = loadedCatalog;
  if (!catalog) return;
  const buttons = [element<HTMLButtonElement>("settings-save"), element<HTMLButtonElement>("settings-reload")];
  for (const button of buttons) button.disabled = true;
  setSettingsState("active", "Einstellungen werden validiert und atomar gespeichert …");
  try {
    const { changes, widestScope } = settingChanges(catalog.settings, (setting) => {
      const input = settingControls.get(setting.key);
      const shown = shownReadings.get(setting.key);
      return input && shown ? readEdited(setting, shown, reading(input)) : undefined;
    });
    if (widestScope === null) {
      setSettingsState("", "Keine Änderungen vorhanden.");
      return;
    }
    const saved = await api.saveEditableSettings(changes);
    keepingViewArea(() => renderSettingsCatalog(saved));
    await refreshAll();
    const port = saved.settings.find((setting) => setting.key === API_PORT_SETTING)?.value;
    if (typeof port === "number") api.storeApiPort(port);
    setSettingsState("success", SAVED_TEXTS[widestScope]);
  } catch (error) {
    setSettingsState("error", failureMessage(error, "Einstellungen konnten nicht gespeichert werden."));
  } finally {
    for (const button of buttons) button.disabled = false;
  }
}
