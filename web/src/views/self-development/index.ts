/**
 * Self-development: the model-role lists (also those of the code review).
 * Loading and running self-development come with this view's own
 * work; until then its load is a no-op and `selfDevState` stays none.
 */
import type { ModelEntry } from "../../api";
import { h } from "../../shell/dom";
import { element } from "../../shell/elements";
import type { ViewDescription } from "../../shell/registry";
import { state } from "../../shell/state";
import { section } from "./section";

const ROLE_SELECTS: readonly { id: string; first: string; key: string }[] = [
  { id: "self-dev-code-model", first: "Codemodell wählen", key: "vantrel-workstation.self-dev-code-model" },
  { id: "self-dev-review-model", first: "Kontrollmodell wählen", key: "vantrel-workstation.self-dev-review-model" },
  { id: "code-write-model", first: "Codemodell wählen", key: "vantrel-workstation.code-write-model" },
  { id: "code-review-model", first: "Kontrollmodell wählen", key: "vantrel-workstation.code-review-model" },
];

function stored(key: string): string {
  try {
    return globalThis.localStorage?.getItem(key) ?? "";
  } catch {
    return "";
  }
}

export function fillRoleSelects(models: readonly ModelEntry[]): void {
  const found = models.filter((model) => model.found);
  for (const select of ROLE_SELECTS) {
    const list = element<HTMLSelectElement>(select.id);
    list.replaceChildren(
      h("option", { text: select.first, attrs: { value: "" } }),
      ...found.map((model) => h("option", { text: `${model.name} · ${model.role}`, attrs: { value: model.name } })),
    );
    const wanted = stored(select.key);
    list.value = found.some((model) => model.name === wanted) ? wanted : "";
  }
}

/** Not built yet: the view's state is never loaded. */
export async function loadSelfDevelopment(): Promise<void> {}

export const view: ViewDescription = {
  key: "self-development",
  section,
  load: { loaded: () => state.selfDevState !== null, run: loadSelfDevelopment },
  offers: { loadSelfDevelopment, fillRoleSelects },
};
