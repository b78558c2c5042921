import { describe, expect, it } from "vitest";
import { acceptStatusReport } from "../../../src/api/records/status";
import { ACCEPTED, outcome, withMember, without } from "../helpers";

type Case = [name: string, run: () => unknown, expected: string];

const metrics = () => ({
  cpu_usage_percent: 12.5,
  gpu_usage_percent: null,
  ram_used_bytes: 4e9,
  ram_total_bytes: 16e9,
  ram_usage_percent: 25,
});

const modelEntry = () => ({
  name: "qwen",
  role: "chat",
  file: "qwen.gguf",
  server_id: "s1",
  found: true,
  size_bytes: null,
  default: false,
  configured: true,
});

const runtime = () => ({
  installed: true,
  active_model: "",
  llama_running: false,
  api_running: true,
  total_tokens: 10.5,
});

const status = (overrides: Record<string, unknown> = {}) => ({
  project: "vantrel",
  version: "1.0.10",
  runtime: runtime(),
  system_metrics: metrics(),
  models: [modelEntry()],
  ...overrides,
});

describe("StatusReport", () => {
  const BAD = "Die API hat ungültige Statusdaten geliefert.";
  const cases: Case[] = [
    ["a complete report", () => acceptStatusReport(status()), ACCEPTED],
    [
      "a metric that holds null",
      () => acceptStatusReport(status({ system_metrics: withMember(metrics(), "cpu_usage_percent", null) })),
      ACCEPTED,
    ],
    [
      "a metric that is absent",
      () => acceptStatusReport(status({ system_metrics: without(metrics(), "cpu_usage_percent") })),
      BAD,
    ],
    [
      "an absent nullable model size",
      () => acceptStatusReport(status({ models: [without(modelEntry(), "size_bytes")] })),
      BAD,
    ],
    [
      "a text token total",
      () => acceptStatusReport(status({ runtime: withMember(runtime(), "total_tokens", "10") })),
      BAD,
    ],
    ["a numeric version", () => acceptStatusReport(status({ version: 1 })), BAD],
    ["runtime given as an array", () => acceptStatusReport(status({ runtime: [] })), BAD],
    ["models not a list", () => acceptStatusReport(status({ models: modelEntry() })), BAD],
    ["null", () => acceptStatusReport(null), BAD],
    ["an array", () => acceptStatusReport([status()]), BAD],
  ];
  it.each(cases)("%s", (_, run, expected) => expect(outcome(run)).toBe(expected));

  it("drops members it does not list, at every level", () => {
    const report = acceptStatusReport(status({ extra: 1, runtime: { ...runtime(), hidden: true } }));
    expect(report).not.toHaveProperty("extra");
    expect(report.runtime).not.toHaveProperty("hidden");
    expect(Object.keys(report)).toEqual(["project", "version", "runtime", "system_metrics", "models"]);
  });
});
