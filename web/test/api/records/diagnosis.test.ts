import { describe, expect, it } from "vitest";
import {
  acceptActionPlan,
  acceptDiagnosticsReport,
  acceptLlmPlan,
  acceptPlanValidation,
  diagnosticsSeverity,
} from "../../../src/api/records/diagnosis";
import { ACCEPTED, outcome, without } from "../helpers";

type Case = [name: string, run: () => unknown, expected: string];

const diagnosticAction = (overrides: Record<string, unknown> = {}) => ({
  action: "install",
  component: "llama",
  reason: "missing",
  issue_codes: ["E1"],
  automatic: true,
  requires_privileges: false,
  ...overrides,
});

describe("diagnosis and action plans", () => {
  const BAD_REPORT = "Die API hat ungültige Diagnosedaten geliefert.";
  const CONTRADICTORY = "Der gemeldete Diagnosezustand ist widersprüchlich.";
  const BAD_LLM = "Die API hat einen ungültigen LLM-Maßnahmenplan geliefert.";
  const BAD_PLAN = "Der Maßnahmenplan enthält ungültige Aktionen.";
  const LLM_CONTRADICTORY = "Die LLM-Planvalidierung ist widersprüchlich.";
  const BAD_VALIDATION = "Die API hat eine ungültige Planvalidierung geliefert.";
  const report = (ready: boolean, actions: unknown[]) => ({ ready, fully_automatic: true, actions });
  const llm = (overrides: Record<string, unknown> = {}) => ({
    model: "m",
    valid: true,
    errors: [],
    actions: [{ action: "a", component: "c" }],
    ...overrides,
  });
  const cases: Case[] = [
    ["a ready report", () => acceptDiagnosticsReport(report(true, [])), ACCEPTED],
    ["a report with actions", () => acceptDiagnosticsReport(report(false, [diagnosticAction()])), ACCEPTED],
    ["ready with one action", () => acceptDiagnosticsReport(report(true, [diagnosticAction()])), CONTRADICTORY],
    ["not ready without actions", () => acceptDiagnosticsReport(report(false, [])), CONTRADICTORY],
    [
      "ready with a bad action: the elements come first",
      () => acceptDiagnosticsReport(report(true, [without(diagnosticAction(), "reason")])),
      BAD_REPORT,
    ],
    ["a text ready flag", () => acceptDiagnosticsReport({ ...report(true, []), ready: "true" }), BAD_REPORT],
    ["a plan", () => acceptLlmPlan(llm()), ACCEPTED],
    [
      "a blank component while valid contradicts errors",
      () => acceptLlmPlan(llm({ valid: false, actions: [{ action: "a", component: " \t" }] })),
      BAD_PLAN,
    ],
    ["a plan without actions", () => acceptLlmPlan(without(llm(), "actions")), BAD_PLAN],
    ["valid false without errors", () => acceptLlmPlan(llm({ valid: false })), LLM_CONTRADICTORY],
    ["valid true with errors", () => acceptLlmPlan(llm({ errors: ["x"] })), LLM_CONTRADICTORY],
    [
      "a numeric model beside bad actions: the head comes first",
      () => acceptLlmPlan(llm({ model: 1, actions: {} })),
      BAD_LLM,
    ],
    ["an errors list holding a number", () => acceptLlmPlan(llm({ errors: [1] })), BAD_LLM],
    ["an action plan that is a record", () => acceptActionPlan({ action: "a", component: "c" }), BAD_PLAN],
    ["a validation", () => acceptPlanValidation({ valid: false, errors: ["x"] }), ACCEPTED],
    [
      "a validation that contradicts itself",
      () => acceptPlanValidation({ valid: true, errors: ["x"] }),
      BAD_VALIDATION,
    ],
    ["a validation with a numeric error", () => acceptPlanValidation({ valid: false, errors: [1] }), BAD_VALIDATION],
  ];
  it.each(cases)("%s", (_, run, expected) => expect(outcome(run)).toBe(expected));

  it("keeps plan entries whole and untrimmed", () => {
    const plan = acceptLlmPlan(llm({ actions: [{ action: " a ", component: "c", priority: 2 }] }));
    expect(plan.actions).toEqual([{ action: " a ", component: "c", priority: 2 }]);
  });

  it.each([
    ["ready", report(true, [])],
    ["warning", report(false, [diagnosticAction(), diagnosticAction()])],
    ["critical", report(false, [diagnosticAction(), diagnosticAction({ automatic: false })])],
  ])("severity %s", (severity, value) => {
    expect(diagnosticsSeverity(acceptDiagnosticsReport(value))).toBe(severity);
  });
});
