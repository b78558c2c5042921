/**
 * The settings view's "Konfiguration" section: the editable settings as a
 * form, grouped by setting group. Saving and the hardware analysis come
 * with this section's own work.
 */
import type { SettingParameter, SettingsCatalog } from "../../api";
import { h } from "../../shell/dom";
import { element } from "../../shell/elements";

type Control = HTMLSelectElement | HTMLTextAreaElement | HTMLInputElement;

const RESTART_NOTES: Record<SettingParameter["restart_scope"], string> = {
  install: "danach Installation/Reparatur ausfuehren",
  stack: "danach lokale AI-Dienste neu starten",
  api: "danach FastAPI neu starten",
  none: "sofort wirksam",
};

const FIXED_LABELS: Readonly<Record<string, string>> = {
  "runtime.gpu": "gpu (llama.cpp-Offloading)",
  "runtime.op_offload": "op_offload (Rechenoperationen)",
};

// eslint-disable-next-line @typescript-eslint/no-unused-vars -- read by saving the settings form, which is not built yet
let loadedCatalog: SettingsCatalog | null = null;
const settingControls = new Map<string, Control>();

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
    list.value = textForm(setting.value);
    return list;
  }
  switch (setting.value_type) {
    case "string_list":
    case "integer_list": {
      const area = h("textarea", { attrs: { rows: "3" } });
      area.value = Array.isArray(setting.value) ? setting.value.join("\n") : "";
      return area;
    }
    case "boolean": {
      const box = h("input", { attrs: { type: "checkbox" } });
      box.checked = truthy(setting.value);
      return box;
    }
    case "integer":
    case "number": {
      const field = h("input", { attrs: { type: "number", step: setting.value_type === "integer" ? "1" : "any" } });
      field.value = textForm(setting.value);
      return field;
    }
    default: {
      const field = h("input", { attrs: { type: "text" } });
      field.value = textForm(setting.value);
      return field;
    }
  }
}

export function renderSettingsCatalog(catalog: SettingsCatalog): void {
  loadedCatalog = catalog;
  settingControls.clear();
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
    fields.append(
      h(
        "label",
        { className: "settings-field" },
        h("span", { text: FIXED_LABELS[setting.key] ?? setting.name }),
        input,
        h("small", { text: RESTART_NOTES[setting.restart_scope] }),
      ),
    );
  }
  element("settings").replaceChildren(...sections);
  const line = element("settings-state");
  line.className = "service-control-state";
  line.textContent = `${catalog.settings.length} Parameter editierbar. Geschuetzt: ${catalog.protected_groups.join(", ")}.`;
}
