/**
 * Records of the local API with their acceptance rules. The diagnosis with its
 * severity, and the action plans with their validation.
 */
import { MessageFailure } from "../failure";
import {
  accept,
  boolean,
  listOf,
  nonBlankText,
  recordOf,
  text,
  where,
  wholeRecordOf,
  type JsonRecord,
  type Schema,
} from "../schema";

export interface DiagnosticAction {
  action: string;
  component: string;
  reason: string;
  issue_codes: string[];
  automatic: boolean;
  requires_privileges: boolean;
}

export interface DiagnosticsReport {
  ready: boolean;
  fully_automatic: boolean;
  actions: DiagnosticAction[];
}

export type DiagnosticsSeverity = "ready" | "critical" | "warning";

const diagnosticsReport: Schema<DiagnosticsReport> = recordOf({
  ready: boolean,
  fully_automatic: boolean,
  actions: listOf(
    recordOf({
      action: text,
      component: text,
      reason: text,
      issue_codes: listOf(text),
      automatic: boolean,
      requires_privileges: boolean,
    }),
  ),
});

export function acceptDiagnosticsReport(value: unknown): DiagnosticsReport {
  const report = accept(diagnosticsReport, value, "Die API hat ungültige Diagnosedaten geliefert.");
  if (report.ready !== (report.actions.length === 0)) {
    throw new MessageFailure("Der gemeldete Diagnosezustand ist widersprüchlich.");
  }
  return report;
}

export function diagnosticsSeverity(report: DiagnosticsReport): DiagnosticsSeverity {
  if (report.ready) return "ready";
  return report.actions.some((action) => !action.automatic) ? "critical" : "warning";
}

/** Kept whole: a plan entry goes back to the service exactly as received. */
export interface PlanAction {
  action: string;
  component: string;
  [extra: string]: unknown;
}

export interface LlmPlan {
  model: string;
  valid: boolean;
  errors: string[];
  actions: PlanAction[];
}

export interface PlanValidation {
  valid: boolean;
  errors: string[];
}

const actionPlan: Schema<PlanAction[]> = listOf(wholeRecordOf({ action: nonBlankText, component: nonBlankText }));

export function acceptActionPlan(value: unknown): PlanAction[] {
  return accept(actionPlan, value, "Der Maßnahmenplan enthält ungültige Aktionen.");
}

const llmPlanHead = recordOf({ model: text, valid: boolean, errors: listOf(text) });

export function acceptLlmPlan(value: unknown): LlmPlan {
  const head = accept(llmPlanHead, value, "Die API hat einen ungültigen LLM-Maßnahmenplan geliefert.");
  const actions = acceptActionPlan((value as JsonRecord).actions);
  if (head.valid !== (head.errors.length === 0)) {
    throw new MessageFailure("Die LLM-Planvalidierung ist widersprüchlich.");
  }
  return { ...head, actions };
}

const planValidation: Schema<PlanValidation> = where(
  recordOf({ valid: boolean, errors: listOf(text) }),
  (validation) => validation.valid === (validation.errors.length === 0),
);

export function acceptPlanValidation(value: unknown): PlanValidation {
  return accept(planValidation, value, "Die API hat eine ungültige Planvalidierung geliefert.");
}
