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
import { showView } from "../../shell/navigation";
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
 * The message list follows its end while the user has not scrolled away
 * from it: whatever a turn does later (a streamed answer settling, code
 * cards, link previews, coloured code) then keeps the end in view, and once
 * the user has scrolled up, nothing but their own scrolling or the next
 * answer moves what they read. Only the list's own scroll events and the
 * turns' sizes decide this.
 */
const AT_END_SLACK_PX = 2;
let followingEnd = true;
let turnSizes: ResizeObserver | null = null;

function messageList(): HTMLElement {
  const list = element("chat-messages");
  if (list.dataset.follows === undefined) {
    list.dataset.follows = "";
    let lastTop = list.scrollTop;
    // Only a move up leaves the end: one to the end may be seen after the
    // turns have grown again, and content that shrinks keeps the end anyway.
    list.addEventListener("scroll", () => {
      const atEnd = list.scrollHeight - list.scrollTop - list.clientHeight <= AT_END_SLACK_PX;
      if (atEnd) followingEnd = true;
      else if (list.scrollTop < lastTop) followingEnd = false;
      lastTop = list.scrollTop;
    });
  }
  return list;
}

function scrollMessagesToEnd(): void {
  const list = messageList();
  list.scrollTop = list.scrollHeight;
  followingEnd = true;
}

/**
 * Runs a change of the turns (a streamed answer settling, its decoration)
 * and puts the list back where it was: at its end when it followed it, else
 * at the same offset. Laying the changed turn out again can leave the list
 * elsewhere: replacing a settled answer's blocks by one text put it the
 * answer's height above its end, at the same content height, and nothing
 * changed in size that would have brought it back.
 */
export function keepingListPosition<T>(change: () => T): T {
  const list = messageList();
  const follow = followingEnd;
  const top = list.scrollTop;
  const result = change();
  if (follow) scrollMessagesToEnd();
  else if (list.scrollTop !== top) list.scrollTop = top;
  return result;
}

/** Keeps the end in view when a turn changes its size later, while the list follows its end. */
function watchTurn(turn: HTMLElement): void {
  if (typeof ResizeObserver !== "function") return;
  turnSizes ??= new ResizeObserver((entries) => {
    for (const entry of entries) if (!entry.target.isConnected) turnSizes?.unobserve(entry.target);
    if (!followingEnd) return;
    const list = messageList();
    list.scrollTop = list.scrollHeight;
  });
  turnSizes.observe(turn);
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
  scrollMessagesToEnd();
  return textElement;
}

/** Empties the message list and shows the given turns. */
export function showTranscript(messages: readonly ChatMessage[]): void {
  element("chat-messages").replaceChildren();
  for (const message of messages) appendChatMessage(message.role, message.content);
}

export function showEmptyChat(): void {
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
  terminalCommand.focus();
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
    input().focus();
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
