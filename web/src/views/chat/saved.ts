/**
 * Saved chats: the sidebar list, starting a new chat, resuming, saving through
 * one queue, exporting as Markdown and deleting.
 *
 * While an answer streams, starting a new chat, resuming one and deleting the
 * chat shown first stop that answer and wait for it, so it is never shown in,
 * added to or saved with another chat; a plugin load waits for it to end.
 * Deletes wait in the same queue as the saves, and a chat once deleted is
 * never stored again.
 */
import { api, failureMessage, type SavedChat } from "../../api";
import { invoke } from "../../platform/bridge";
import { fileDialog } from "../../platform/dialogs";
import { h } from "../../shell/dom";
import { element } from "../../shell/elements";
import { focusControl, showView } from "../../shell/navigation";
import { peers } from "../../shell/peers";
import { state } from "../../shell/state";
import {
  answerEnded,
  appendChatMessage,
  chat,
  isAnswerRunning,
  isChatUntouched,
  setChatState,
  showEmptyChat,
  showTranscript,
  stopRunningAnswer,
} from "./conversation";
import { chatMarkdown, chatSlug, chatTitle } from "./text";

/** In the order the local API gave; a chat just saved moves to the front. */
let savedChats: SavedChat[] = [];
const deletedIds = new Set<string>();
/**
 * The failure text of the last history load; shown above the chats saved
 * since, until a load succeeds.
 */
let historyFailure: string | null = null;

let saveChain: Promise<void> = Promise.resolve();

/** Entry menus made so far; numbers their ids, which stay unique in the page. */
let menuCount = 0;

/** Runs `step` after everything queued before it has ended, however that ended. */
function enqueue(step: () => Promise<void>): Promise<void> {
  const next = saveChain.then(step, step);
  saveChain = next.catch(() => undefined);
  return next;
}

function focusInput(): void {
  focusControl(element<HTMLTextAreaElement>("chat-input"));
}

/** A new chat with the loaded starters; a running answer is stopped first. */
export function startNewChat(): Promise<void> {
  // Without a running answer the chat is rebuilt at once, before the caller goes on.
  if (!isAnswerRunning()) {
    showNewChat();
    return Promise.resolve();
  }
  return stopRunningAnswer().then(showNewChat);
}

/**
 * What a plugin load does with the starters it read: renew the chat only while
 * it is untouched, so a question shown, answered or not, is never erased; the
 * next new chat gets the starters. A running answer is let finish first.
 */
export async function startNewChatIfUntouched(): Promise<void> {
  if (isAnswerRunning()) await answerEnded();
  if (isChatUntouched()) showNewChat();
}

function showNewChat(): void {
  chat.currentChatId = null;
  chat.transcript = [];
  element("chat-messages").replaceChildren();
  for (const starter of state.chatStarters) {
    chat.transcript.push({ role: "assistant", content: starter.message });
    appendChatMessage("assistant", starter.message);
  }
  chat.starterCount = state.chatStarters.length;
  if (chat.starterCount === 0) showEmptyChat();
  setChatState("");
  state.chatTokenLabel = "Noch keine Antwort";
  peers.refreshContextLabels();
  renderChatHistory();
  focusInput();
}

export async function resumeChat(saved: SavedChat): Promise<void> {
  if (isAnswerRunning()) await stopRunningAnswer();
  chat.currentChatId = saved.id;
  chat.starterCount = 0;
  // A copy, so that later turns do not change the entry the list and the export hold.
  chat.transcript = [...saved.messages];
  showTranscript(saved.messages);
  setChatState(`Chat fortgesetzt: ${saved.title}`);
  state.chatTokenLabel = "Gespeicherter Chat";
  peers.refreshContextLabels();
  renderChatHistory();
  showView("chat");
  focusInput();
}

export async function loadChatHistory(): Promise<void> {
  try {
    savedChats = await api.getChatHistory();
    historyFailure = null;
  } catch (error) {
    historyFailure = failureMessage(error, "Historie nicht verfuegbar");
  }
  renderChatHistory();
}

export function renderChatHistory(): void {
  const list = element("chat-history-list");
  const entries = savedChats.map(historyEntry);
  // An unreadable history is not an empty one: the chats saved since are
  // listed below the failure, so they can still be resumed.
  if (historyFailure !== null) list.replaceChildren(h("p", { text: historyFailure }), ...entries);
  else if (entries.length === 0) list.replaceChildren(h("p", { text: "Noch keine Chats" }));
  else list.replaceChildren(...entries);
}

function historyEntry(saved: SavedChat): HTMLElement {
  const active = saved.id === chat.currentChatId;
  const title = h("button", {
    className: "chat-history-title",
    text: saved.title,
    title: saved.title,
    attrs: { type: "button" },
  });
  // A chat's id is the local API's text, so the menu's id is a counter of our own.
  menuCount += 1;
  const menuId = `chat-history-menu-${menuCount}`;
  const menuButton = h("button", {
    className: "chat-history-menu-button",
    text: "⋮",
    attrs: {
      type: "button",
      "aria-label": `Aktionen fuer ${saved.title}`,
      "aria-expanded": "false",
      "aria-controls": menuId,
    },
  });
  const exportButton = h("button", { text: "Exportieren", attrs: { type: "button" } });
  const deleteButton = h("button", { className: "danger", text: "Loeschen", attrs: { type: "button" } });
  const menu = h("div", { className: "chat-history-menu", attrs: { id: menuId } }, exportButton, deleteButton);
  const showMenu = (shown: boolean): void => {
    menu.hidden = !shown;
    menuButton.setAttribute("aria-expanded", shown ? "true" : "false");
  };
  showMenu(false);

  title.addEventListener("click", () => void resumeChat(saved));
  menuButton.addEventListener("click", () => {
    showMenu(menu.hidden);
    // The menu opens below its entry: at the foot of a scrolled list it would lie out of sight.
    if (!menu.hidden) menu.scrollIntoView({ block: "nearest" });
  });
  exportButton.addEventListener("click", () => {
    showMenu(false);
    // The menu is gone when the dialog closes: focus goes to its entry's button.
    void exportChat(saved, menuButton);
  });
  deleteButton.addEventListener("click", () => {
    showMenu(false);
    void deleteChat(saved);
  });
  return h("div", { className: active ? "chat-history-entry active" : "chat-history-entry" }, title, menuButton, menu);
}

/** Saves the chat shown with its whole transcript; queued behind earlier saves. */
export function saveChat(): void {
  if (chat.transcript.length === 0) return;
  const id = chat.currentChatId ?? crypto.randomUUID();
  chat.currentChatId = id;
  const title = savedChats.find((entry) => entry.id === id)?.title ?? chatTitle(chat.transcript);
  const messages = [...chat.transcript];
  void enqueue(async () => {
    if (deletedIds.has(id)) return;
    try {
      const stored = await api.saveChat(id, title, messages);
      if (deletedIds.has(id)) return;
      savedChats = [stored, ...savedChats.filter((entry) => entry.id !== stored.id)];
      renderChatHistory();
    } catch (error) {
      if (deletedIds.has(id)) return;
      setChatState(failureMessage(error, "Chat konnte nicht gespeichert werden."));
    }
  });
}

const EXPORT_FAILED = "Chat konnte nicht exportiert werden.";

/** `returnTo` takes the focus when the save dialog closes; by default the control that opened it. */
export async function exportChat(saved: SavedChat, returnTo?: HTMLElement): Promise<void> {
  try {
    const path = await fileDialog(
      "save",
      {
        title: "Chat exportieren",
        defaultPath: `${chatSlug(saved.title)}.md`,
        filters: [{ name: "Markdown", extensions: ["md"] }],
      },
      returnTo,
    );
    if (typeof path !== "string") return;
    const content = new TextEncoder().encode(chatMarkdown(saved));
    await invoke("plugin:fs|write_text_file", content, {
      headers: { path: encodeURIComponent(path), options: "{}" },
    });
  } catch {
    setChatState(EXPORT_FAILED);
  }
}

export async function deleteChat(saved: SavedChat): Promise<void> {
  if (!window.confirm(`Chat "${saved.title}" wirklich loeschen?`)) return;
  if (saved.id === chat.currentChatId && isAnswerRunning()) await stopRunningAnswer();
  let deleted = false;
  await enqueue(async () => {
    try {
      await api.deleteChat(saved.id);
      // Marked before any save queued behind the delete can run.
      deletedIds.add(saved.id);
      deleted = true;
    } catch (error) {
      setChatState(failureMessage(error, "Chat konnte nicht geloescht werden."));
    }
  });
  if (!deleted) return;
  savedChats = savedChats.filter((entry) => entry.id !== saved.id);
  if (saved.id === chat.currentChatId) await startNewChat();
  else renderChatHistory();
}
