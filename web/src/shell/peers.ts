/** The chat, agents and tools views' operations that the shell and the inspector call. */
import { attach as attachAgents } from "../views/agents/index";
import { attach as attachChat } from "../views/chat/index";

export { section as agentsSection } from "../views/agents/section";
export { section as chatSection } from "../views/chat/section";
export { section as toolsSection } from "../views/tools/section";
export { loadChatHistory, setChatLock, startNewChat, updateTrustNote } from "../views/chat/index";
export { isAgentExecutable, loadAgents, toolChip, toolLabel } from "../views/agents/index";
export { renderToolsView } from "../views/tools/index";

/** The views' own handlers, attached once at load after the lookup. */
export function attachPeers(): void {
  attachChat();
  attachAgents();
}
