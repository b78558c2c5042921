import { describe, expect, it } from "vitest";
import type { Agent, AgentReport } from "../../../src/api/records/agents";
import { EDITOR_TOOLS, chooseChatAgent, toolLabel } from "../../../src/views/agents/rules";

function agent(name: string, tools: string[], approvalRequired = false, approved = false): Agent {
  return {
    name,
    role: "Rolle",
    description: "",
    allowed_tools: tools,
    approval_required: approvalRequired,
    approved,
    state: "idle",
  };
}

const report = (default_agent: string, ...agents: Agent[]): AgentReport => ({ default_agent, agents });

describe("choosing the chat agent", () => {
  const planner = agent("planner", ["chat"]);
  const coder = agent("coder", ["chat", "workspace.read"]);
  const locked = agent("locked", ["chat"], true, false);
  const approved = agent("approved", ["chat"], true, true);
  const mute = agent("mute", ["workspace.read"]);

  it.each([
    ["the preferred chat agent that can act", report("planner", planner, coder), "coder", "coder"],
    ["an approved preferred agent", report("planner", planner, approved), "approved", "approved"],
    [
      "the default when the preferred one still needs approval",
      report("planner", locked, planner),
      "locked",
      "planner",
    ],
    ["the default when the preferred one cannot chat", report("planner", mute, planner), "mute", "planner"],
    ["the default when the preferred one is unknown", report("coder", planner, coder), "gone", "coder"],
    ["the default when nothing is preferred", report("coder", planner, coder), null, "coder"],
    [
      "the first usable chat agent when the default needs approval",
      report("locked", locked, mute, coder, planner),
      "locked",
      "coder",
    ],
    ["the first usable chat agent when the default cannot chat", report("mute", mute, planner), null, "planner"],
    [
      "the default when no chat agent can act",
      report("locked", locked, agent("other", ["chat"], true)),
      "other",
      "locked",
    ],
    ["the default without chat when no chat agent exists", report("mute", mute), null, "mute"],
  ])("%s", (_, agents, preferred, expected) => {
    expect(chooseChatAgent(agents, preferred)).toBe(expected);
  });
});

describe("tool labels", () => {
  it.each([
    ["chat", "Chat"],
    ["workspace.patch", "Dateien ändern"],
    ["self-development", "Selbstentwicklung"],
    ["ui", "Oberfläche"],
    ["network.fetch_url", "network / fetch url"],
    ["a.b.c", "a / b / c"],
    ["", ""],
  ])("%j is shown as %j", (tool, label) => {
    expect(toolLabel(tool)).toBe(label);
  });

  it("offers the twelve editor tools without self-development and ui", () => {
    expect(EDITOR_TOOLS).toEqual([
      "chat",
      "workspace.inspect",
      "workspace.read",
      "workspace.index",
      "workspace.search",
      "workspace.patch",
      "terminal.execute",
      "installation.plan",
      "installation.validate",
      "service.status",
      "health.check",
      "model.install",
    ]);
  });
});
