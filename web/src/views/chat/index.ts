/**
 * The chat view: chatting with the local model through the selected agent,
 * with streamed answers, and the saved chats of the sidebar.
 */
import "./chat.css";
import { element } from "../../shell/elements";
import type { ViewDescription } from "../../shell/registry";
import { watchComposerRoom } from "./composer-room";
import { attachConversation, onAnswerComplete, setChatLock, updateChatControls, updateTrustNote } from "./conversation";
import { decorateMessage } from "./decorate";
import { addLinkPreviews } from "./link-previews";
import { setChatModels } from "./model-choice";
import { loadChatHistory, saveChat, startNewChat, startNewChatIfUntouched } from "./saved";
import { section } from "./section";

export const view: ViewDescription = {
  key: "chat",
  section,
  attach() {
    onAnswerComplete(saveChat);
    attachConversation();
    watchComposerRoom();
    element("clear-chat").addEventListener("click", () => void startNewChat());
  },
  offers: {
    startNewChat,
    startNewChatIfUntouched,
    loadChatHistory,
    setChatLock,
    updateTrustNote,
    updateChatControls,
    setChatModels,
    decorateMessage,
    addLinkPreviews,
  },
};
