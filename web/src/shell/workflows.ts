/**
 * The stack's workflows as the page names them: shared by the workflows view
 * and the settings view's service buttons, which both confirm and run them.
 */

const LABELS: ReadonlyMap<string, string> = new Map([
  ["status_audit", "Status prüfen"],
  ["start_stack", "Lokale AI-Dienste starten"],
  ["stop_stack", "Lokale AI-Dienste stoppen"],
  ["restart_stack", "AI-Dienste resetten"],
  ["install_and_validate", "Installation ausführen"],
  ["repair_and_validate", "Installation reparieren"],
]);

/** Workflows that may cut the page's connection to the local API while they run. */
const DISRUPTIVE = new Set(["stop_stack", "restart_stack", "install_and_validate", "repair_and_validate"]);

/** The German label of a known workflow; any other name is its own label. */
export function workflowLabel(name: string): string {
  return LABELS.get(name) ?? name;
}

export function isDisruptiveWorkflow(name: string): boolean {
  return DISRUPTIVE.has(name);
}

/** The opening paragraphs of every workflow confirmation: the question and the steps. */
export function workflowQuestion(name: string, steps: readonly string[]): string {
  return `${workflowLabel(name)} wirklich ausführen?\n\nKernel-Schritte: ${steps.join(" → ")}`;
}
