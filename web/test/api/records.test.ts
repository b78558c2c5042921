import { describe, expect, it } from "vitest";
import {
  acceptAgent,
  acceptAgentReport,
  acceptChatHistory,
  acceptChatStreamEvent,
  acceptSavedChat,
  acceptStatusReport,
  acceptTerminalResult,
  acceptWorkflowCatalog,
  acceptWorkflowRunResult,
  acceptWorkspaceFile,
  acceptWorkspaceIndex,
  acceptWorkspaceListing,
} from "../../src/api/records";
import { ACCEPTED, outcome, withMember, without } from "./helpers";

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

const message = (role: string, content = "hi", extra: Record<string, unknown> = {}) => ({ role, content, ...extra });
const chat = (overrides: Record<string, unknown> = {}) => ({
  id: "c1",
  title: "T",
  created_at: "2026-01-01",
  updated_at: "2026-01-02",
  messages: [message("user"), message("assistant")],
  ...overrides,
});

describe("saved chats", () => {
  const NO_HISTORY = "Die API hat keine gueltige Chat-Historie geliefert.";
  const BAD_CHAT = "Die API hat einen ungueltigen gespeicherten Chat geliefert.";
  const cases: Case[] = [
    ["an empty history", () => acceptChatHistory([]), ACCEPTED],
    ["two valid chats", () => acceptChatHistory([chat(), chat({ id: "c2", messages: [] })]), ACCEPTED],
    ["a history that is a record", () => acceptChatHistory({ chats: [] }), NO_HISTORY],
    ["a history that is null", () => acceptChatHistory(null), NO_HISTORY],
    [
      'a role "system" in one chat refuses all',
      () => acceptChatHistory([chat(), chat({ messages: [message("system")] })]),
      BAD_CHAT,
    ],
    ['a role "User"', () => acceptChatHistory([chat({ messages: [message("User")] })]), BAD_CHAT],
    ["a chat without created_at", () => acceptChatHistory([without(chat(), "created_at")]), BAD_CHAT],
    ["a message without content", () => acceptSavedChat(chat({ messages: [{ role: "user" }] })), BAD_CHAT],
    ["a saved chat that is an array", () => acceptSavedChat([chat()]), BAD_CHAT],
  ];
  it.each(cases)("%s", (_, run, expected) => expect(outcome(run)).toBe(expected));

  it("keeps chats and their messages whole, unlisted members included", () => {
    const [saved] = acceptChatHistory([chat({ pinned: true, messages: [message("user", "hi", { sources: ["a"] })] })]);
    expect(saved).toMatchObject({ pinned: true });
    expect(saved?.messages).toEqual([{ role: "user", content: "hi", sources: ["a"] }]);
  });
});

describe("ChatStreamEvent", () => {
  const BAD = "Der Chat-Stream enthält ungültige Daten.";
  const event = () => ({ type: "done", model: "m", content: "", prompt_tokens: 3, completion_tokens: null });
  const cases: Case[] = [
    ["a done event", () => acceptChatStreamEvent(event()), ACCEPTED],
    ["an unknown type", () => acceptChatStreamEvent(withMember(event(), "type", "Token")), BAD],
    ["absent prompt_tokens", () => acceptChatStreamEvent(without(event(), "prompt_tokens")), BAD],
    ["a text completion_tokens", () => acceptChatStreamEvent(withMember(event(), "completion_tokens", "1")), BAD],
  ];
  it.each(cases)("%s", (_, run, expected) => expect(outcome(run)).toBe(expected));

  it("holds exactly the five members", () => {
    expect(Object.keys(acceptChatStreamEvent({ ...event(), id: 7 }))).toEqual([
      "type",
      "model",
      "content",
      "prompt_tokens",
      "completion_tokens",
    ]);
  });
});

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

describe("workspace and terminal", () => {
  const BAD_LISTING = "Die API hat ungültige Projektdaten geliefert.";
  const BAD_FILE = "Die API hat ungültige Dateidaten geliefert.";
  const BAD_INDEX = "Die API hat ungültige Projektindexdaten geliefert.";
  const NOT_TERMINAL = "Ungültige Terminalantwort.";
  const INCOMPLETE = "Unvollständige Terminalantwort.";
  const terminal = (overrides: Record<string, unknown> = {}) => ({
    command: ["ls", "-l"],
    working_directory: "/p",
    return_code: 0,
    output: "",
    truncated: false,
    ...overrides,
  });
  const cases: Case[] = [
    ["a listing", () => acceptWorkspaceListing({ root: "/p", files: [{ path: "a", size_bytes: 1.5 }] }), ACCEPTED],
    [
      "a file entry without path",
      () => acceptWorkspaceListing({ root: "/p", files: [{ size_bytes: 1 }] }),
      BAD_LISTING,
    ],
    ["a file", () => acceptWorkspaceFile({ path: "a", content: "x", truncated: true }), ACCEPTED],
    [
      "a file with a text truncated flag",
      () => acceptWorkspaceFile({ path: "a", content: "x", truncated: "no" }),
      BAD_FILE,
    ],
    ["a document_count of 0", () => acceptWorkspaceIndex({ root: "/p", document_count: 0 }), ACCEPTED],
    ["a document_count of -1", () => acceptWorkspaceIndex({ root: "/p", document_count: -1 }), BAD_INDEX],
    ["a document_count of 1.5", () => acceptWorkspaceIndex({ root: "/p", document_count: 1.5 }), BAD_INDEX],
    [
      "a terminal result with a return_code of 1.5",
      () => acceptTerminalResult(terminal({ return_code: 1.5 })),
      ACCEPTED,
    ],
    ["a terminal answer of null", () => acceptTerminalResult(null), NOT_TERMINAL],
    ["a terminal answer that is a text", () => acceptTerminalResult("ok"), NOT_TERMINAL],
    ["a terminal answer that is a number", () => acceptTerminalResult(0), NOT_TERMINAL],
    ["a terminal answer that is an array", () => acceptTerminalResult([terminal()]), INCOMPLETE],
    ["a terminal result without truncated", () => acceptTerminalResult(without(terminal(), "truncated")), INCOMPLETE],
    ["a command given as one text", () => acceptTerminalResult(terminal({ command: "ls -l" })), INCOMPLETE],
  ];
  it.each(cases)("%s", (_, run, expected) => expect(outcome(run)).toBe(expected));
});
