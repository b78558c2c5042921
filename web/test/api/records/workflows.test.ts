import { describe, expect, it } from "vitest";
import { acceptWorkflowCatalog, acceptWorkflowRunResult } from "../../../src/api/records/workflows";
import { ACCEPTED, outcome, without } from "../helpers";

type Case = [name: string, run: () => unknown, expected: string];

const workflow = (name = "status_audit", overrides: Record<string, unknown> = {}) => ({
  name,
  description: "",
  steps: ["a", "b"],
  requires_confirmation: false,
  step_count: 2,
  ...overrides,
});

describe("workflows", () => {
  const BAD_CATALOG = "Die API hat einen ungültigen Automationskatalog geliefert.";
  const BAD_RUN = "Die API hat ein ungültiges Automationsergebnis geliefert.";
  const catalog = (workflows: unknown[], defaultWorkflow = "status_audit") => ({
    default_workflow: defaultWorkflow,
    workflows,
  });
  const run = (overrides: Record<string, unknown> = {}) => ({
    workflow: "start_stack",
    description: "",
    confirmed: false,
    requires_confirmation: true,
    completed: false,
    steps: [{ step: "a", return_code: 0 }],
    failed_step: null,
    ...overrides,
  });
  const cases: Case[] = [
    ["a catalogue holding its default", () => acceptWorkflowCatalog(catalog([workflow("x"), workflow()])), ACCEPTED],
    [
      "a step_count written 2.0",
      () =>
        acceptWorkflowCatalog(
          JSON.parse(
            '{"default_workflow":"w","workflows":[{"name":"w","description":"","steps":["a","b"],"requires_confirmation":true,"step_count":2.0}]}',
          ),
        ),
      ACCEPTED,
    ],
    ["an empty catalogue", () => acceptWorkflowCatalog(catalog([])), BAD_CATALOG],
    ["a default that is not listed", () => acceptWorkflowCatalog(catalog([workflow()], "start_stack")), BAD_CATALOG],
    [
      "a step_count of 3 for two steps",
      () => acceptWorkflowCatalog(catalog([workflow("status_audit", { step_count: 3 })])),
      BAD_CATALOG,
    ],
    [
      "a fractional step_count",
      () => acceptWorkflowCatalog(catalog([workflow("status_audit", { steps: ["a"], step_count: 1.5 })])),
      BAD_CATALOG,
    ],
    [
      "an empty step name",
      () => acceptWorkflowCatalog(catalog([workflow("status_audit", { steps: ["a", ""] })])),
      BAD_CATALOG,
    ],
    ["an empty workflow name", () => acceptWorkflowCatalog(catalog([workflow(""), workflow()])), BAD_CATALOG],
    ["a run result", () => acceptWorkflowRunResult(run()), ACCEPTED],
    ["a failed_step given as text", () => acceptWorkflowRunResult(run({ failed_step: "a" })), ACCEPTED],
    ["a failed_step that is absent", () => acceptWorkflowRunResult(without(run(), "failed_step")), BAD_RUN],
    ["a return_code of 1.5", () => acceptWorkflowRunResult(run({ steps: [{ step: "a", return_code: 1.5 }] })), BAD_RUN],
    [
      "a return_code beyond the safe range",
      () => acceptWorkflowRunResult(run({ steps: [{ step: "a", return_code: 2 ** 53 }] })),
      BAD_RUN,
    ],
  ];
  it.each(cases)("%s", (_, call, expected) => expect(outcome(call)).toBe(expected));
});
