/**
 * The models view's cards, the chat's model list and the inspector's model
 * unload. Installing and replacing a model file come with this view's own
 * work.
 */
import { api, failureMessage, type StatusReport } from "../../api";
import { h } from "../../shell/dom";
import { element } from "../../shell/elements";
import { formatGiB } from "../../shell/formats";
import { setNotice } from "../../shell/notice";
import type { ViewDescription } from "../../shell/registry";
import { refreshAll } from "../../shell/refresh";
import { section } from "./section";
import { renderSettingsCatalog } from "./settings";

function modelCard(model: StatusReport["models"][number]): HTMLElement {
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
  if (!model.configured) {
    card.append(h("p", { className: "filename", text: "Automatisch aus dem Modellordner erkannt." }));
  }
  return card;
}

export function renderModels(report: StatusReport): void {
  element("models").replaceChildren(...report.models.map(modelCard));
  const list = element<HTMLSelectElement>("chat-model");
  const chosen = list.value;
  const options = [h("option", { text: "Automatische Modellwahl", attrs: { value: "" } })];
  for (const model of report.models) {
    if (model.found) options.push(h("option", { text: `${model.name} · ${model.role}`, attrs: { value: model.name } }));
  }
  list.replaceChildren(...options);
  list.value = options.some((option) => option.value === chosen) ? chosen : "";
}

export async function unloadModel(name: string, button: HTMLButtonElement): Promise<void> {
  if (!window.confirm(`${name} aus dem RAM entladen?`)) return;
  button.disabled = true;
  setNotice("active", `${name} wird aus dem RAM entladen …`);
  try {
    await api.unloadModel(name);
  } catch (error) {
    button.disabled = false;
    setNotice("error", failureMessage(error, "Modell konnte nicht entladen werden."));
    return;
  }
  setNotice("success", `${name} wurde aus dem RAM entladen.`);
  await refreshAll();
}

export const view: ViewDescription = {
  key: "models-page",
  section,
  offers: { renderModels, renderSettingsCatalog, unloadModel },
};
