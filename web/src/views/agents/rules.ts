/**
 * What an agent may do and which one the chat uses: pure rules over the
 * agent records, shared by the chat, the inspector and the agents view.
 */
import type { Agent, AgentReport } from "../../api";

const TOOL_LABELS: ReadonlyMap<string, string> = new Map([
  ["chat", "Chat"],
  ["workspace.inspect", "Projekt prüfen"],
  ["workspace.read", "Dateien lesen"],
  ["workspace.index", "Projekt indexieren"],
  ["workspace.search", "Projekt durchsuchen"],
  ["workspace.patch", "Dateien ändern"],
  ["terminal.execute", "Terminal"],
  ["installation.plan", "Installationsplan"],
  ["installation.validate", "Plan validieren"],
  ["service.status", "Dienststatus"],
  ["health.check", "Systemprüfung"],
  ["model.install", "Modelle installieren"],
  ["self-development", "Selbstentwicklung"],
  ["ui", "Oberfläche"],
]);

/** The tools the agent editor offers, in its order; the last two labelled tools are not offered. */
export const EDITOR_TOOLS: readonly string[] = [...TOOL_LABELS.keys()].slice(0, 12);

export function toolLabel(tool: string): string {
  return TOOL_LABELS.get(tool) ?? tool.replaceAll(".", " / ").replaceAll("_", " ");
}

export function isAgentExecutable(agent: Agent): boolean {
  return !agent.approval_required || agent.approved;
}

export function agentHasTool(agent: Agent, tool: string): boolean {
  return agent.allowed_tools.includes(tool);
}

export function isChatCapable(agent: Agent): boolean {
  return agentHasTool(agent, "chat");
}

/**
 * The agent the chat uses: the preferred one when it can chat and act, else
 * the default agent on the same terms, else the first chat agent that can
 * act, and failing all of these the default agent anyway.
 */
export function chooseChatAgent(report: AgentReport, preferred: string | null): string {
  const usable = report.agents.filter((agent) => isChatCapable(agent) && isAgentExecutable(agent));
  const isUsable = (name: string | null) => name !== null && usable.some((agent) => agent.name === name);
  if (isUsable(preferred)) return preferred as string;
  if (isUsable(report.default_agent)) return report.default_agent;
  return usable[0]?.name ?? report.default_agent;
}
