/** The agents view and the rules on agents that the chat and the inspector share. */
import "./agents.css";
import { attachAgentsView } from "./view";

export { agentHasTool, chooseChatAgent, EDITOR_TOOLS, isAgentExecutable, isChatCapable, toolLabel } from "./rules";
export {
  closeAgentEditor,
  loadAgents,
  openAgentEditor,
  renderAgentCards,
  saveAgent,
  SELECTED_AGENT_KEY,
  toggleAgentApproval,
  toolChip,
} from "./view";

/** Attaches the view's handlers, and those of the chat's agent list and "Freigeben". */
export function attach(): void {
  attachAgentsView();
}
