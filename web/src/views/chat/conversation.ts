/**
 * The chat shown: its transcript, the send with its checks, the streamed
 * answer, stopping it, and the controls and notes that follow the chat's
 * state. Saved chats (list, save, export, delete) live in `saved.ts`.
 */
import {
  api,
  buildChatMessage,
  failureMessage,
  MessageFailure,
  trimHistory,
  type ChatMessage,
  type ChatRequest,
  type ChatStreamEvent,
} from "../../api";
import { h } from "../../shell/dom";
import { element } from "../../shell/elements";
import { focusControl, showView } from "../../shell/navigation";
import { peers } from "../../shell/peers";
import { selectedAgent, state } from "../../shell/state";
import { StreamedDecoration } from "./decorate";
import { StreamedText, markSpacing } from "./streamed-text";
import { splitLines, turnTime, usageText } from "./text";

const INPUT_PLACEHOLDER = "Nachricht an die lokale AI …";
const LOCKED_PLACEHOLDER = "Chat wird nach Abschluss der Selbstentwicklung wieder freigegeben.";
const LOCKED_STATE = "Chat gesperrt: Selbstentwicklung nutzt das einzige geladene Modell.";
// Unlocking clears only the lock's own notice; a refused send keeps its text.
const LOCK_PREFIX = "Chat gesperrt: Selbstentwicklung";

/** The chat shown. */
export const chat = {
  transcript: [] as ChatMessage[],
  /** Assigned at the chat's first save, kept for all later ones. */
  currentChatId: null as string | null,
  /** Starter turns at the head of a new chat's transcript. */
  starterCount: 0,
};

/**
 * The most one answer may hold, in characters: far beyond any real answer,
 * and small enough that the page and its web process stay well within their
 * memory while it streams. An answer that would grow past it ends there.
 */
export const ANSWER_LIMIT = 8_000_000;
export const ANSWER_TOO_LONG = "Die Antwort ist länger als 8 Millionen Zeichen und wurde abgebrochen.";

/** Settles when the running answer has taken its last step; null while none runs. */
let runningAnswer: Promise<void> | null = null;

export function setChatState(text: string): void {
  element("chat-state").textContent = text;
}

function input(): HTMLTextAreaElement {
  return element<HTMLTextAreaElement>("chat-input");
}

/**
 * Where the message list stands, one rule for every change of its turns: while
 * the user has not scrolled away from its end, the list follows its end, so
 * whatever a turn does later (a streamed answer settling, code cards, link
 * previews, coloured code) keeps the end in view. Once the user has scrolled
 * up, the turn they read (the first that begins in view, else the one that
 * spans it) keeps its place in the list whatever grows or shrinks above it;
 * only their own scrolling or the next answer moves it. A change made here
 * goes through `keepingListPosition`; a turn that changes its size later, or
 * the list's own size, through the ResizeObserver, which runs before the
 * changed layout is painted.
 */
const AT_END_SLACK_PX = 2;
let followingEnd = true;
let listSizes: ResizeObserver | null = null;

/** The turn read and how far its top lies below the list's visible top. */
interface Anchor {
  turn: Element;
  offset: number;
}
let anchor: Anchor | null = null;
/** The scroll position last seen or set, to tell the user's moves from the list's own. */
let lastTop = 0;

/**
 * The first turn that begins inside the visible part, else the one that
 * spans its top; found by halving, since the turns stand in order.
 */
function readAnchor(list: HTMLElement): Anchor | null {
  const turns = list.children;
  const box = list.getBoundingClientRect();
  const visibleTop = box.top + list.clientTop;
  let low = 0;
  let high = turns.length;
  while (low < high) {
    const middle = (low + high) >> 1;
    if ((turns[middle] as Element).getBoundingClientRect().bottom <= visibleTop) low = middle + 1;
    else high = middle;
  }
  let turn = turns[low];
  if (turn === undefined) return null;
  let top = turn.getBoundingClientRect().top;
  const next = turn.nextElementSibling;
  if (top < visibleTop && next !== null) {
    const nextTop = next.getBoundingClientRect().top;
    if (nextTop < visibleTop + list.clientHeight) {
      turn = next;
      top = nextTop;
    }
  }
  return { turn, offset: top - visibleTop };
}

function setListTop(list: HTMLElement, top: number): void {
  if (list.scrollTop !== top) list.scrollTop = top;
  lastTop = list.scrollTop;
}

function messageList(): HTMLElement {
  const list = element("chat-messages");
  if (list.dataset.follows === undefined) {
    list.dataset.follows = "";
    lastTop = list.scrollTop;
    // Only a move up leaves the end: one to the end may be seen after the
    // turns have grown again, and content that shrinks keeps the end anyway.
    list.addEventListener("scroll", () => {
      const top = list.scrollTop;
      if (top === lastTop) return;
      const atEnd = list.scrollHeight - top - list.clientHeight <= AT_END_SLACK_PX;
      if (atEnd) followingEnd = true;
      else if (top < lastTop) followingEnd = false;
      lastTop = top;
      anchor = readAnchor(list);
    });
    if (typeof ResizeObserver === "function") {
      listSizes = new ResizeObserver((entries) => {
        for (const entry of entries) if (!entry.target.isConnected) listSizes?.unobserve(entry.target);
        settleList(list);
      });
      listSizes.observe(list);
    }
  }
  return list;
}

/** Puts the list where the rule says: at its end, or with the turn read where it was. */
function settleList(list: HTMLElement): void {
  if (followingEnd) {
    setListTop(list, list.scrollHeight);
    return;
  }
  if (anchor === null || !anchor.turn.isConnected || anchor.turn.parentElement !== list) {
    anchor = readAnchor(list);
    return;
  }
  const visibleTop = list.getBoundingClientRect().top + list.clientTop;
  const moved = anchor.turn.getBoundingClientRect().top - visibleTop - anchor.offset;
  if (Math.abs(moved) >= 0.5) setListTop(list, list.scrollTop + moved);
}

function scrollMessagesToEnd(): void {
  const list = messageList();
  followingEnd = true;
  setListTop(list, list.scrollHeight);
}

/**
 * Runs a change of the turns (a streamed answer settling, its decoration)
 * and puts the list where the rule says. Laying the changed turn out again
 * can leave the list elsewhere: replacing a settled answer's blocks by one
 * text put it the answer's height above its end, at the same content
 * height, and nothing changed in size that would have brought it back.
 */
export function keepingListPosition<T>(change: () => T): T {
  const list = messageList();
  const result = change();
  settleList(list);
  return result;
}

/** Puts the list where the rule says whenever a turn changes its size later. */
function watchTurn(turn: HTMLElement): void {
  listSizes?.observe(turn);
}

/**
 * An untouched chat: never saved, holding nothing but its starters, and
 * showing no question. A failed or stopped answer leaves its question, what
 * came of the answer and the failure on screen, though not in the transcript.
 */
export function isChatUntouched(): boolean {
  return (
    chat.currentChatId === null &&
    chat.transcript.length === chat.starterCount &&
    element("chat-messages").querySelector(":scope > .chat-message.user") === null
  );
}

export function isAnswerRunning(): boolean {
  return runningAnswer !== null;
}

/** Settles once no answer runs, without stopping one. */
export async function answerEnded(): Promise<void> {
  while (runningAnswer !== null) await runningAnswer;
}

/**
 * Stops the running answer and waits until it has taken the stopped path, so
 * that nothing of it reaches the chat shown next.
 */
export async function stopRunningAnswer(): Promise<void> {
  const running = runningAnswer;
  if (running === null) return;
  state.chatAbort?.abort();
  await running;
}

/** Shows one turn and returns its text element. */
export function appendChatMessage(role: ChatMessage["role"], text: string): HTMLElement {
  // A turn goes below the whole resumed chat, never among its turns.
  finishShownTranscript();
  const textElement = showTurn(role, text);
  scrollMessagesToEnd();
  return textElement;
}

function showTurn(role: ChatMessage["role"], text: string): HTMLElement {
  const list = messageList();
  list.querySelector(":scope > .chat-empty")?.remove();
  const who = role === "user" ? "Du" : state.selectedAgentName || "Vantrel";
  const textElement = h("p", { text });
  markSpacing(textElement, text);
  const turn = h(
    "div",
    { className: `chat-message ${role}` },
    h("span", { text: `${who} · ${turnTime(new Date())}` }),
    textElement,
  );
  list.append(turn);
  watchTurn(turn);
  peers.decorateMessage(turn, textElement, text);
  void peers.addLinkPreviews(turn, text);
  return textElement;
}

/**
 * A resumed chat is shown a slice at a time, each slice within a frame's
 * worth of script, so a chat of any length leaves the page answering while
 * its turns come in.
 */
const SLICE_MS = 20;

interface ShownTranscript {
  messages: readonly ChatMessage[];
  next: number;
  /** Settles the promise of `showTranscript`. */
  settle: (shown: boolean) => void;
}

let shownTranscript: ShownTranscript | null = null;

function showSlice(shown: ShownTranscript, until: number): void {
  const { messages } = shown;
  do {
    const message = messages[shown.next] as ChatMessage;
    shown.next += 1;
    showTurn(message.role, message.content);
  } while (shown.next < messages.length && performance.now() < until);
}

/** Shows the rest of the resumed chat at once (a turn is about to go below it). */
function finishShownTranscript(): void {
  const shown = shownTranscript;
  if (shown === null) return;
  shownTranscript = null;
  if (shown.next < shown.messages.length) showSlice(shown, Infinity);
  shown.settle(false);
}

/** Stops showing a resumed chat whose list is emptied for another. */
function dropShownTranscript(): void {
  shownTranscript?.settle(false);
  shownTranscript = null;
}

/**
 * Empties the message list and shows the given turns, a slice at a time;
 * `progress` hears how many are shown after each slice that leaves some.
 * True once all are shown; false when another chat or a new turn took the
 * list first (a new turn has the rest shown at once, above it).
 */
export function showTranscript(
  messages: readonly ChatMessage[],
  progress: (shown: number, total: number) => void,
): Promise<boolean> {
  dropShownTranscript();
  element("chat-messages").replaceChildren();
  if (messages.length === 0) return Promise.resolve(true);
  return new Promise<boolean>((settle) => {
    const shown: ShownTranscript = { messages, next: 0, settle };
    shownTranscript = shown;
    const step = (): void => {
      if (shownTranscript !== shown) return;
      const first = shown.next === 0;
      showSlice(shown, performance.now() + SLICE_MS);
      // One who scrolls up to read while the rest comes in stays where they read.
      if (first || followingEnd) scrollMessagesToEnd();
      if (shown.next < messages.length) {
        progress(shown.next, messages.length);
        setTimeout(step, 0);
        return;
      }
      shownTranscript = null;
      settle(true);
    };
    step();
  });
}

/** Empties the message list, with an unfinished resumed chat. */
export function clearMessages(): void {
  dropShownTranscript();
  element("chat-messages").replaceChildren();
}

export function showEmptyChat(): void {
  dropShownTranscript();
  element("chat-messages").replaceChildren(
    h("p", { className: "chat-empty", text: "Noch keine Nachrichten. Alles bleibt lokal auf dieser Workstation." }),
  );
}

export function updateChatControls(streaming: boolean): void {
  const blocked = streaming || state.chatLocked;
  input().disabled = blocked;
  element<HTMLSelectElement>("chat-model").disabled = blocked;
  element<HTMLButtonElement>("clear-chat").disabled = blocked;
  element<HTMLSelectElement>("chat-agent").disabled = blocked || state.agentReport === null;
  element<HTMLButtonElement>("send-chat").disabled = blocked || !state.versionMatch;
  element<HTMLButtonElement>("stop-chat").disabled = !streaming;
  element<HTMLButtonElement>("topbar-new-chat").disabled = streaming;
  element<HTMLButtonElement>("sidebar-new-chat").disabled = streaming;
}

export function setChatLock(locked: boolean): void {
  state.chatLocked = locked;
  updateChatControls(state.chatAbort !== null);
  if (locked) {
    setChatState(LOCKED_STATE);
    input().placeholder = LOCKED_PLACEHOLDER;
    return;
  }
  if ((element("chat-state").textContent ?? "").startsWith(LOCK_PREFIX)) setChatState("Bereit.");
  input().placeholder = INPUT_PLACEHOLDER;
}

/** Adds an answer's tokens to the shown total until the next status read replaces it. */
export function addTokenUsage(prompt: number | null, completion: number | null): void {
  const status = state.lastStatus;
  if (status === null || prompt === null || completion === null) return;
  status.runtime.total_tokens += prompt + completion;
  peers.renderStatusBar(status);
}

function trustNote(): { classes: string; text: string } {
  const file = state.attachedFile;
  if (file) {
    return {
      classes: "workspace-trust-note success",
      text: `Verifizierte Datei: ${file.path}${file.truncated ? " (gekürzt)" : ""}.`,
    };
  }
  if (state.projectRoot !== "") {
    const chosen = element<HTMLSelectElement>("workspace-file").value;
    if (chosen !== "") {
      return {
        classes: "workspace-trust-note warning",
        text: `Datei ausgewählt, aber noch nicht verifiziert: ${chosen}. Erst nach "Datei anhängen" wird der Inhalt als bestätigt behandelt.`,
      };
    }
    return {
      classes: "workspace-trust-note warning",
      text: "Kein Dateikontext verifiziert. Wähle und hänge eine Datei an, wenn du auf ihren Inhalt Bezug nehmen willst.",
    };
  }
  return { classes: "workspace-trust-note", text: "Kein Projekt geöffnet. Datei-Aussagen bleiben unbestätigt." };
}

export function updateTrustNote(): void {
  const note = trustNote();
  const chatNote = element("workspace-trust-note");
  chatNote.className = note.classes;
  chatNote.textContent = note.text;
  element("knowledge-trust-note").textContent = note.text;
}

export function sendToTerminal(): void {
  const field = input();
  const selected =
    field.selectionStart !== field.selectionEnd ? field.value.slice(field.selectionStart, field.selectionEnd) : "";
  const command = (selected !== "" ? selected : field.value).trim();
  if (command === "") {
    setChatState("Kein Code oder Befehl zum Übergeben ausgewählt.");
    return;
  }
  if (state.terminalDirectory === "" && state.projectRoot !== "") {
    state.terminalDirectory = state.projectRoot;
    element("terminal-working-directory").textContent = state.projectRoot;
  }
  const terminalCommand = element<HTMLInputElement>("terminal-command");
  terminalCommand.value = command;
  const terminalState = element("terminal-state");
  terminalState.className = "terminal-state active";
  terminalState.textContent = "Befehl aus dem Chat übernommen.";
  showView("terminal");
  focusControl(terminalCommand);
}

/** Called when an answer has completed; the saved-chats module fills it in. */
let saveAfterAnswer: () => void = () => undefined;

export function onAnswerComplete(save: () => void): void {
  saveAfterAnswer = save;
}

/** The send: its checks in order, then the streamed answer. Returns when the answer has ended. */
export async function sendChatMessage(): Promise<void> {
  if (!state.versionMatch) {
    setChatState("Chat ist bis zur gemeinsamen Aktualisierung von Desktop und API gesperrt.");
    return;
  }
  if (state.chatLocked) {
    setChatState("Chat gesperrt: Die laufende Selbstentwicklung wird zuerst abgeschlossen.");
    return;
  }
  const text = input().value.trim();
  if (text === "" || state.chatAbort !== null) return;
  const agent = selectedAgent();
  if (agent === null) {
    setChatState("Kein Agent verfügbar. Bitte Agentenstatus laden.");
    return;
  }
  if (!peers.isAgentExecutable(agent)) {
    setChatState(`Agent ${agent.name} benötigt zuerst eine Freigabe.`);
    showView("agents");
    return;
  }
  if (!peers.agentHasTool(agent, "chat")) {
    setChatState(`Agent ${agent.name} besitzt keine Chat-Berechtigung.`);
    await peers.loadAgents();
    return;
  }
  const message = buildChatMessage(text, state.attachedFile);
  let history: ChatMessage[];
  try {
    history = trimHistory(chat.transcript, message);
  } catch (error) {
    setChatState(failureMessage(error, "Nachricht und Dateikontext überschreiten 12000 Zeichen."));
    return;
  }

  appendChatMessage("user", text);
  input().value = "";
  state.attachedFile = null;
  if (state.projectRoot !== "") {
    element("workspace-state").textContent = state.indexActive ? "RAG aktiv" : "Projekt geöffnet · RAG nicht aktiviert";
  }
  updateTrustNote();
  peers.refreshContextLabels();

  const answerElement = appendChatMessage("assistant", "");
  setChatState("Antwort wird lokal erzeugt …");
  const cancel = new AbortController();
  state.chatAbort = cancel;
  updateChatControls(true);

  const request: ChatRequest = {
    message,
    model: element<HTMLSelectElement>("chat-model").value || null,
    history,
    project_root: state.indexActive ? state.projectRoot : null,
    include_self_workspace: element<HTMLInputElement>("include-self-workspace").checked,
    web_queries: splitLines(element<HTMLTextAreaElement>("web-query-input").value),
    web_urls: splitLines(element<HTMLTextAreaElement>("web-url-input").value),
    agent: state.selectedAgentName,
  };
  const answer = runAnswer(request, text, answerElement, cancel);
  runningAnswer = answer;
  await answer;
}

async function runAnswer(
  request: ChatRequest,
  text: string,
  answerElement: HTMLElement,
  cancel: AbortController,
): Promise<void> {
  let answerText = "";
  const turn = answerElement.parentElement as HTMLElement;
  // An answer whose chat was left meanwhile scrolls no other chat.
  const keepPosition = <T>(change: () => T): T => (turn.isConnected ? keepingListPosition(change) : change());
  const shown = new StreamedText(
    answerElement,
    () => {
      if (turn.isConnected) scrollMessagesToEnd();
    },
    keepPosition,
  );
  const decoration = new StreamedDecoration(answerElement, shown, keepPosition);
  const onEvent = (event: ChatStreamEvent) => {
    if (event.type === "token") {
      const room = ANSWER_LIMIT - answerText.length;
      const content = event.content.length > room ? cutAt(event.content, room) : event.content;
      answerText += content;
      shown.append(content);
      // Failing here drops the rest of the stream unread.
      if (content !== event.content) throw new MessageFailure(ANSWER_TOO_LONG);
      return;
    }
    const usage = usageText(event);
    if (usage !== "") {
      state.chatTokenLabel = `${event.model}${usage}`;
      peers.refreshContextLabels();
    }
    addTokenUsage(event.prompt_tokens, event.completion_tokens);
    setChatState(`${event.model}${usage}`);
  };
  try {
    await api.streamChat(request, cancel.signal, onEvent);
    await shown.finish();
    if (answerText.trim() === "") throw new MessageFailure("Das Modell hat keine Antwort geliefert.");
    // Fences that closed while it streamed are cards already; only the last paragraph is settled now.
    keepingListPosition(() => {
      if (!decoration.finish()) peers.decorateMessage(turn, answerElement, answerText);
    });
    void peers.addLinkPreviews(turn, answerText);
    chat.transcript.push({ role: "user", content: text }, { role: "assistant", content: answerText });
    saveAfterAnswer();
  } catch (error) {
    const stopped = cancel.signal.aborted;
    const failure = stopped ? "Erzeugung abgebrochen." : failureMessage(error, "Unbekannter Fehler");
    setChatState(failure);
    // What came is already on screen but for what is still queued: putting
    // the whole answer into the element again would lay it all out at once.
    await shown.finish();
    const marked = () => {
      if (answerText === "") {
        answerElement.textContent = stopped ? "Antwort abgebrochen." : "Keine Antwort.";
        markSpacing(answerElement, answerElement.textContent);
      } else if (failure === ANSWER_TOO_LONG) {
        decoration.openParagraph.append(h("span", { className: "answer-block answer-cut", text: ANSWER_TOO_LONG }));
      }
      decoration.element.classList.add("failed");
    };
    keepPosition(marked);
  } finally {
    state.chatAbort = null;
    runningAnswer = null;
    updateChatControls(false);
    focusControl(input());
  }
}

/** The first `length` characters, one fewer where that would split a surrogate pair. */
function cutAt(text: string, length: number): string {
  if (length <= 0) return "";
  const code = text.charCodeAt(length - 1);
  return text.slice(0, code >= 0xd800 && code <= 0xdbff ? length - 1 : length);
}

export function attachConversation(): void {
  const form = element<HTMLFormElement>("chat-form");
  form.addEventListener("submit", (event) => {
    event.preventDefault();
    void sendChatMessage();
  });
  input().addEventListener("keydown", (event) => {
    // While an input method composes, Enter confirms the composition (key code 229 where the flag is missing).
    if (event.key !== "Enter" || event.shiftKey || event.isComposing || event.keyCode === 229) return;
    event.preventDefault();
    form.requestSubmit();
  });
  element("stop-chat").addEventListener("click", () => state.chatAbort?.abort());
  element("chat-model").addEventListener("change", () => peers.renderInspector());
  element("chat-send-terminal").addEventListener("click", () => sendToTerminal());
}
