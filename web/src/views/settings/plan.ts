/**
 * The action plan: the deterministic plan of the diagnosis or a proposal of
 * the local model, its validation and its approval. Approval only validates
 * and reports; no step of a plan is ever carried out or requested.
 */
import { api, failureMessage, type PlanAction } from "../../api";
import { h, syncChildren } from "../../shell/dom";
import { element } from "../../shell/elements";
import { showState, type StateLook } from "../../shell/state-line";

const UNKNOWN = "Unbekannter Fehler";
const NOTHING_TO_DO = "Der Kernel bestätigt: Es sind keine Maßnahmen erforderlich.";
const ACCEPTED = "Der Vorschlag wurde vom Kernel akzeptiert und kann freigegeben werden.";

/** The plan on show; what an approval validates. */
let currentPlan: readonly PlanAction[] = [];
/** Counts the plans shown, so a validation can tell whether its plan is still on show. */
let planShown = 0;
/** Whether the plan on show may be approved; a failed proposal withdraws it until the next plan. */
let approvable = false;
let validating = false;
let proposing = false;

/** The approve button follows the plan on show and stays off while a validation or a proposal runs. */
function updateApproveButton(): void {
  element<HTMLButtonElement>("approve-plan").disabled = !approvable || validating || proposing;
}

function setPlanState(look: StateLook, text: string): void {
  showState("plan-state", "plan-state", look, text);
}

export function showPlan(actions: readonly PlanAction[], source: string, mayApprove: boolean): void {
  currentPlan = actions;
  planShown += 1;
  approvable = mayApprove && actions.length > 0;
  element("plan-source").textContent = source;
  setPlanState("", "");
  updateApproveButton();
  const list = element("plan-actions");
  if (actions.length === 0) {
    syncChildren(list, [h("p", { className: "plan-empty", text: "Keine Maßnahmen erforderlich." })]);
    return;
  }
  syncChildren(
    list,
    actions.map((step, index) =>
      h(
        "article",
        { className: "plan-action" },
        h("span", { text: String(index + 1) }),
        h("div", {}, h("h3", { text: step.component }), h("p", { text: step.action })),
      ),
    ),
  );
}

async function proposeLlmPlan(): Promise<void> {
  const generate = element<HTMLButtonElement>("generate-plan");
  const replacing = planShown;
  generate.disabled = true;
  proposing = true;
  updateApproveButton();
  setPlanState("active", "Lokales LLM erzeugt einen Maßnahmenplan …");
  try {
    const plan = await api.generateLlmPlan();
    proposing = false;
    showPlan(plan.actions, `LLM-Vorschlag · ${plan.model || "kein Modell erforderlich"}`, plan.valid);
    if (!plan.valid) setPlanState("error", plan.errors.join(" "));
    else setPlanState("success", plan.actions.length === 0 ? NOTHING_TO_DO : ACCEPTED);
  } catch (error) {
    proposing = false;
    // Only the plan this proposal would have replaced loses its approval, not one shown meanwhile.
    if (replacing === planShown) approvable = false;
    updateApproveButton();
    setPlanState("error", failureMessage(error, UNKNOWN));
  } finally {
    generate.disabled = false;
  }
}

async function approvePlan(): Promise<void> {
  const validated = planShown;
  validating = true;
  updateApproveButton();
  setPlanState("active", "Kernel validiert den aktuellen Plan erneut …");
  try {
    const validation = await api.validatePlan(currentPlan);
    // A verdict on a plan that is no longer on show must not be read as one on the new plan.
    if (validated !== planShown) return;
    if (validation.valid) setPlanState("success", "Plan freigegeben. Es wurde noch keine Maßnahme ausgeführt.");
    else setPlanState("error", validation.errors.join(" "));
  } catch (error) {
    if (validated === planShown) setPlanState("error", failureMessage(error, UNKNOWN));
  } finally {
    validating = false;
    updateApproveButton();
  }
}

export function attachPlan(): void {
  element("generate-plan").addEventListener("click", () => void proposeLlmPlan());
  element("approve-plan").addEventListener("click", () => void approvePlan());
}
