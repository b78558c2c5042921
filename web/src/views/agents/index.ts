/** The agents view, with the chat's agent list and "Freigeben", and the rules on agents that others ask. */
import "./agents.css";
import type { ViewDescription } from "../../shell/registry";
import { state } from "../../shell/state";
import { agentHasTool, isAgentExecutable, toolLabel } from "./rules";
import { section } from "./section";
import { attachAgentsView, loadAgents, toolChip } from "./view";

export const view: ViewDescription = {
  key: "agents",
  section,
  attach: attachAgentsView,
  load: { loaded: () => state.agentReport !== null, run: loadAgents },
  offers: { loadAgents, isAgentExecutable, agentHasTool, toolLabel, toolChip },
};
