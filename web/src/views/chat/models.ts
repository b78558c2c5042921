/** The chat's model list, filled from the models of each accepted status. */
import type { ModelEntry } from "../../api";
import { h } from "../../shell/dom";
import { element } from "../../shell/elements";

/** Lists the found models after the automatic choice, keeping the chosen one while it is still listed. */
export function setChatModels(models: readonly ModelEntry[]): void {
  const list = element<HTMLSelectElement>("chat-model");
  const chosen = list.value;
  const options = [h("option", { text: "Automatische Modellwahl", attrs: { value: "" } })];
  for (const model of models) {
    if (model.found) options.push(h("option", { text: `${model.name} · ${model.role}`, attrs: { value: model.name } }));
  }
  list.replaceChildren(...options);
  list.value = options.some((option) => option.value === chosen) ? chosen : "";
}
