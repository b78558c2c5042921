/**
 * Self-development and code review: the model-role lists and the chat lock
 * rule. Loading and running self-development come with this view's own
 * work; until then its load is a no-op and `selfDevState` stays none.
 */
import type { ModelEntry, SelfDevelopmentState } from "../../api";
import { h } from "../../shell/dom";
import { element } from "../../shell/elements";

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

/** Locked exactly while one model may be loaded and a run is active or stopping. */
export function chatLockRule(maxLoadedModels: number, selfDevState: SelfDevelopmentState): boolean {
  return maxLoadedModels <= 1 && (selfDevState.active || selfDevState.stop_requested);
}

/** Not built yet: the view's state is never loaded. */
export async function loadSelfDevelopment(): Promise<void> {}
