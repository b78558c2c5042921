import { describe, expect, it } from "vitest";
import { acceptAgent, acceptAgentReport } from "../../../src/api/records/agents";
import { ACCEPTED, outcome, without } from "../helpers";

type Case = [name: string, run: () => unknown, expected: string];

const agent = (name = "main", overrides: Record<string, unknown> = {}) => ({
  name,
  role: "r",
  description: "d",
  allowed_tools: ["chat"],
  approval_required: false,
  approved: true,
  state: "ready",
  ...overrides,
});

describe("AgentReport and Agent", () => {
  const NO_REPORT = "Die API hat keinen gültigen Agentenbericht geliefert.";
  const BAD_AGENT = "Die API hat ungültige Agentendaten geliefert.";
  const NO_DEFAULT = "Der Backend-Standardagent ist nicht in der Agentenliste enthalten.";
  const cases: Case[] = [
    [
      "a report with its default agent",
      () => acceptAgentReport({ default_agent: "b", agents: [agent("a"), agent("b")] }),
      ACCEPTED,
    ],
    ["an array", () => acceptAgentReport([]), NO_REPORT],
    ["a numeric default_agent", () => acceptAgentReport({ default_agent: 1, agents: [agent()] }), NO_REPORT],
    ["agents not a list", () => acceptAgentReport({ default_agent: "main", agents: agent() }), NO_REPORT],
    ["an empty agents list", () => acceptAgentReport({ default_agent: "main", agents: [] }), NO_DEFAULT],
    [
      "a default agent that is not listed",
      () => acceptAgentReport({ default_agent: "x", agents: [agent()] }),
      NO_DEFAULT,
    ],
    [
      "an agent without state beside a valid default",
      () => acceptAgentReport({ default_agent: "main", agents: [agent(), without(agent("b"), "state")] }),
      BAD_AGENT,
    ],
    [
      "a bad agent and no default: elements come first",
      () => acceptAgentReport({ default_agent: "x", agents: [agent("a", { approved: "yes" })] }),
      BAD_AGENT,
    ],
    ["a tool that is not a text", () => acceptAgent(agent("a", { allowed_tools: ["chat", 1] })), BAD_AGENT],
    ["an agent answer of null", () => acceptAgent(null), BAD_AGENT],
  ];
  it.each(cases)("%s", (_, run, expected) => expect(outcome(run)).toBe(expected));
});
