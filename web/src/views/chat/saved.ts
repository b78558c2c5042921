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
  clearMessages,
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
  clearMessages();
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
  state.chatTokenLabel = "Gespeicherter Chat";
  peers.refreshContextLabels();
  renderChatHistory();
  showView("chat");
  focusInput();
  const shown = showTranscript(saved.messages, (count, total) =>
    setChatState(`Chat wird geladen: ${count} von ${total} Nachrichten …`),
  );
  // Another chat shown meanwhile has its own state line.
  if (await shown) setChatState(`Chat fortgesetzt: ${saved.title}`);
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

/**
 * The list holds entries only for the saved chats near its view, each row
 * one line high, so a history of any length costs a few dozen elements; the
 * rest stays data. A row left out is stood in for by the margin of the next
 * row shown. The focused row and its neighbours are kept, so focus survives
 * scrolling and Tab and the arrow keys always find the next entry.
 */
const ROWS_BEYOND_VIEW = 20;
/** A first guess of a row's height with its gap, corrected once a row is measured. */
let rowPitch = 30;
/** The entries shown, by index in `savedChats`. */
let shownEntries = new Map<number, HTMLElement>();
const entryIndex = new WeakMap<Element, number>();
/** The entries whose menu is open; kept while their rows scroll away and back. */
let openMenus = new Set<SavedChat>();
let focusedIndex: number | null = null;
let drawPending = false;
let listWatched = false;

export function renderChatHistory(): void {
  const list = element("chat-history-list");
  watchList(list);
  shownEntries = new Map();
  openMenus = new Set();
  focusedIndex = null;
  // Emptied, the list has nothing to scroll: its place is put back once the rows are there.
  const scrolled = list.scrollTop;
  // An unreadable history is not an empty one: the chats saved since are
  // listed below the failure, so they can still be resumed.
  if (historyFailure !== null) list.replaceChildren(h("p", { text: historyFailure }));
  else if (savedChats.length === 0) list.replaceChildren(h("p", { text: "Noch keine Chats" }));
  else list.replaceChildren();
  drawEntries(scrolled);
  if (list.scrollTop !== scrolled) list.scrollTop = scrolled;
}

function watchList(list: HTMLElement): void {
  if (listWatched) return;
  listWatched = true;
  list.addEventListener("scroll", scheduleDraw, { passive: true });
  if (typeof ResizeObserver === "function") new ResizeObserver(scheduleDraw).observe(list);
  list.addEventListener("focusin", (event) => {
    const row = event.target instanceof Element ? event.target.closest(".chat-history-entry") : null;
    const index = row === null ? undefined : entryIndex.get(row);
    if (index === undefined || index === focusedIndex) return;
    focusedIndex = index;
    drawEntries();
  });
  list.addEventListener("focusout", (event) => {
    if (!(event.relatedTarget instanceof Node && list.contains(event.relatedTarget))) focusedIndex = null;
  });
  list.addEventListener("keydown", moveByArrow);
}

function scheduleDraw(): void {
  if (drawPending) return;
  drawPending = true;
  requestAnimationFrame(() => {
    drawPending = false;
    drawEntries();
  });
}

/** Where the first row would start, in the list's scrolled content. */
function rowsStart(list: HTMLElement, gap: number): number {
  const note = list.querySelector(":scope > p");
  if (note === null) return parseFloat(getComputedStyle(list).paddingTop) || 0;
  return note.getBoundingClientRect().bottom - list.getBoundingClientRect().top + list.scrollTop + gap;
}

/** Shows the rows near the list's view at `scrolled` (by default where it is now). */
function drawEntries(scrolled?: number, remeasured = false): void {
  const list = element("chat-history-list");
  const count = savedChats.length;
  const gap = parseFloat(getComputedStyle(list).rowGap) || 0;
  const height = list.clientHeight || window.innerHeight;
  const top = Math.max(0, (scrolled ?? list.scrollTop) - rowsStart(list, gap));
  const first = Math.max(0, Math.floor(top / rowPitch) - ROWS_BEYOND_VIEW);
  const end = Math.min(count, Math.ceil((top + height) / rowPitch) + ROWS_BEYOND_VIEW);
  const wanted = new Set<number>();
  for (let index = first; index < end; index += 1) wanted.add(index);
  if (focusedIndex !== null && focusedIndex < count) {
    for (let index = Math.max(0, focusedIndex - 1); index <= Math.min(count - 1, focusedIndex + 1); index += 1) {
      wanted.add(index);
    }
  }
  const indices = [...wanted].sort((a, b) => a - b);

  const next = new Map<number, HTMLElement>();
  for (const index of indices)
    next.set(index, shownEntries.get(index) ?? historyEntry(savedChats[index] as SavedChat, index));
  for (const [index, row] of shownEntries) if (!next.has(index)) row.remove();
  shownEntries = next;
  // Rows go below the failure's note, when there is one.
  const note = list.querySelector(":scope > p");
  let cursor: ChildNode | null = note === null ? list.firstChild : note.nextSibling;
  let previous = -1;
  for (const index of indices) {
    const row = next.get(index) as HTMLElement;
    setMargin(row, "marginTop", (index - previous - 1) * rowPitch);
    setMargin(row, "marginBottom", index === indices.at(-1) ? (count - 1 - index) * rowPitch : 0);
    if (cursor === row) cursor = row.nextSibling;
    else list.insertBefore(row, cursor);
    previous = index;
  }

  // Rows are one line of the same height: one measured gives all.
  const measured = next.values().next().value?.getBoundingClientRect().height ?? 0;
  if (!remeasured && measured > 0 && Math.abs(measured + gap - rowPitch) > 0.5) {
    rowPitch = measured + gap;
    drawEntries(scrolled, true);
  }
}

function setMargin(row: HTMLElement, side: "marginTop" | "marginBottom", pixels: number): void {
  const value = pixels > 0 ? `${pixels}px` : "";
  if (row.style[side] !== value) row.style[side] = value;
}

/** Up and down move to the same control of the entry above or below. */
function moveByArrow(event: KeyboardEvent): void {
  if (event.key !== "ArrowDown" && event.key !== "ArrowUp") return;
  const target = event.target;
  if (!(target instanceof HTMLElement)) return;
  const control = target.matches(".chat-history-title") ? ".chat-history-title" : ".chat-history-menu-button";
  if (!target.matches(control)) return;
  const row = target.closest(".chat-history-entry");
  const index = row === null ? undefined : entryIndex.get(row);
  if (index === undefined) return;
  const to = index + (event.key === "ArrowDown" ? 1 : -1);
  event.preventDefault();
  if (to < 0 || to >= savedChats.length) return;
  focusedIndex = to;
  drawEntries();
  shownEntries.get(to)?.querySelector<HTMLElement>(control)?.focus();
}

function historyEntry(saved: SavedChat, index: number): HTMLElement {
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
    if (shown) openMenus.add(saved);
    else openMenus.delete(saved);
  };
  showMenu(openMenus.has(saved));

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
  const row = h(
    "div",
    { className: active ? "chat-history-entry active" : "chat-history-entry" },
    title,
    menuButton,
    menu,
  );
  entryIndex.set(row, index);
  return row;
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
