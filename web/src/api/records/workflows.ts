/**
 * Records of the local API with their acceptance rules. The workflow catalog
 * and a workflow run's result.
 */
import {
  accept,
  boolean,
  listOf,
  nonEmptyText,
  nullable,
  recordOf,
  safeInteger,
  text,
  where,
  type Schema,
} from "../schema";

export interface WorkflowEntry {
  name: string;
  description: string;
  steps: string[];
  requires_confirmation: boolean;
  step_count: number;
}

export interface WorkflowCatalog {
  default_workflow: string;
  workflows: WorkflowEntry[];
}

export interface WorkflowStepResult {
  step: string;
  return_code: number;
}

export interface WorkflowRunResult {
  workflow: string;
  description: string;
  confirmed: boolean;
  requires_confirmation: boolean;
  completed: boolean;
  steps: WorkflowStepResult[];
  failed_step: string | null;
}

const workflowEntry: Schema<WorkflowEntry> = where(
  recordOf({
    name: nonEmptyText,
    description: text,
    steps: listOf(nonEmptyText),
    requires_confirmation: boolean,
    step_count: safeInteger,
  }),
  (entry) => entry.step_count === entry.steps.length,
);

const workflowCatalog: Schema<WorkflowCatalog> = where(
  recordOf({ default_workflow: text, workflows: listOf(workflowEntry) }),
  (catalog) => catalog.workflows.some((entry) => entry.name === catalog.default_workflow),
);

export function acceptWorkflowCatalog(value: unknown): WorkflowCatalog {
  return accept(workflowCatalog, value, "Die API hat einen ungültigen Automationskatalog geliefert.");
}

const workflowRunResult: Schema<WorkflowRunResult> = recordOf({
  workflow: text,
  description: text,
  confirmed: boolean,
  requires_confirmation: boolean,
  completed: boolean,
  steps: listOf(recordOf({ step: text, return_code: safeInteger })),
  failed_step: nullable(text),
});

export function acceptWorkflowRunResult(value: unknown): WorkflowRunResult {
  return accept(workflowRunResult, value, "Die API hat ein ungültiges Automationsergebnis geliefert.");
}
