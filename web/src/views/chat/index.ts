/**
 * The chat view: chatting with the local model through the selected agent,
 * with streamed answers, and the saved chats of the sidebar.
 */
import "./chat.css";
import { element } from "../../shell/elements";
import { attachConversation, onAnswerComplete } from "./conversation";
import { saveChat, startNewChat } from "./saved";

export {
  addTokenUsage,
  appendChatMessage,
  isChatUntouched,
  sendChatMessage,
  sendToTerminal,
  setChatLock,
  stopRunningAnswer,
  updateChatControls,
  updateTrustNote,
} from "./conversation";
export { deleteChat, exportChat, loadChatHistory, renderChatHistory, resumeChat, saveChat, startNewChat, startNewChatIfUntouched } from "./saved";
export { chatMarkdown, chatSlug, chatTitle, splitLines } from "./text";

/** Attaches the view's handlers; called once at load, after the element lookup. */
export function attach(): void {
  onAnswerComplete(saveChat);
  attachConversation();
  element("clear-chat").addEventListener("click", () => void startNewChat());
}
