/** The chat's model list, filled from the models of each accepted status. */
import type { ModelEntry } from "../../api";
import { h, syncChildren } from "../../shell/dom";
import { element } from "../../shell/elements";

/** Lists the found models after the automatic choice, keeping the chosen one while it is still listed. */
export function setChatModels(models: readonly ModelEntry[]): void {
  const list = element<HTMLSelectElement>("chat-model");
  const chosen = list.value;
  const options = [h("option", { text: "Automatische Modellwahl", attrs: { value: "" } })];
  for (const model of models) {
    if (model.found) options.push(h("option", { text: `${model.name} · ${model.role}`, attrs: { value: model.name } }));
  }
  // Every status refills the list. Entries that stayed are kept and an
  // unchanged choice is not set again: either would have the web view lay
  // out and paint the shown list anew.
  syncChildren(list, options);
  const value = options.some((option) => option.value === chosen) ? chosen : "";
  if (list.value !== value) list.value = value;
}
