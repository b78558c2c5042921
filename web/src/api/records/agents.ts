/**
 * Records of the local API with their acceptance rules. The agents and the
 * agents' report.
 */
import { MessageFailure } from "../failure";
import { accept, boolean, isRecord, listOf, recordOf, text, type Schema } from "../schema";

export interface Agent {
  name: string;
  role: string;
  description: string;
  allowed_tools: string[];
  approval_required: boolean;
  approved: boolean;
  state: string;
}

export interface AgentReport {
  default_agent: string;
  agents: Agent[];
}

const agent: Schema<Agent> = recordOf({
  name: text,
  role: text,
  description: text,
  allowed_tools: listOf(text),
  approval_required: boolean,
  approved: boolean,
  state: text,
});

const AGENT_REFUSED = "Die API hat ungültige Agentendaten geliefert.";

export function acceptAgent(value: unknown): Agent {
  return accept(agent, value, AGENT_REFUSED);
}

export function acceptAgentReport(value: unknown): AgentReport {
  if (!isRecord(value) || typeof value.default_agent !== "string" || !Array.isArray(value.agents)) {
    throw new MessageFailure("Die API hat keinen gültigen Agentenbericht geliefert.");
  }
  const defaultAgent = value.default_agent;
  const agents = value.agents.map(acceptAgent);
  if (!agents.some((entry) => entry.name === defaultAgent)) {
    throw new MessageFailure("Der Backend-Standardagent ist nicht in der Agentenliste enthalten.");
  }
  return { default_agent: defaultAgent, agents };
}
