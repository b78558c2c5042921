/**
 * Code cards in a chat turn: while the plugins supply a "code-block"
 * decorator, a turn's text with fenced code becomes text paragraphs and code
 * cards (language, coloured tokens, copy button). Everything is inserted as
 * text; the turn's text in the transcript stays as it was.
 */
import "./message-render.css";
import { h } from "../../shell/dom";
import { element } from "../../shell/elements";
import { state } from "../../shell/state";
import {
  FENCE,
  cardTokens,
  colouredCode,
  decorationSettings,
  splitCodeBlocks,
  type DecorationSettings,
} from "./code-blocks";

const COPY_LABEL = "Kopieren";
const COPY_LABEL_PAUSE_MS = 1500;

export function decorateMessage(_turn: HTMLElement, textElement: HTMLElement, text: string): void {
  if (!text.includes(FENCE)) return;
  const settings = decorationSettings(state.chatDecorators);
  if (settings === null) return;
  const pieces = splitCodeBlocks(text, settings.blockLimit);
  if (!pieces.some((piece) => piece.kind === "code")) return;
  forgetRemovedCards();
  const content = h("div", { className: "chat-decorated-content" });
  for (const piece of pieces) {
    if (piece.kind === "code") content.append(codeCard(piece.content, piece.language, settings));
    else if (piece.content !== "") content.append(h("p", { text: piece.content }));
  }
  textElement.replaceWith(content);
}

function codeCard(code: string, language: string, settings: DecorationSettings): HTMLElement {
  const header = h("header", {}, h("span", { text: settings.showLanguage ? language : "Code" }));
  if (settings.copyButton) {
    const copy = h("button", { text: COPY_LABEL, attrs: { type: "button" } });
    copy.addEventListener("click", () => void copyCode(copy, code));
    header.append(copy);
  }
  const codeElement = h("code", { text: code });
  colourWhenSeen(codeElement, code);
  return h("div", { className: "chat-code-card" }, header, h("pre", {}, codeElement));
}

// A long answer can hold thousands of tokens in cards far above the visible
// end of the list. Each card shows its code as plain text at once and gets
// its coloured tokens when it comes near the view, so finishing an answer
// stays cheap and cards nobody scrolls to cost nothing more.
const uncoloured = new Map<Element, string>();
let watcher: IntersectionObserver | null = null;

/** Cards of turns no longer in the document (another chat shown) are let go. */
function forgetRemovedCards(): void {
  for (const codeElement of uncoloured.keys()) {
    if (codeElement.isConnected) continue;
    watcher?.unobserve(codeElement);
    uncoloured.delete(codeElement);
  }
}

function colourWhenSeen(codeElement: HTMLElement, code: string): void {
  // Code too long to colour stays the one text it was made with.
  if (code === "" || !colouredCode(code)) return;
  if (typeof IntersectionObserver !== "function") {
    colour(codeElement, code);
    return;
  }
  watcher ??= new IntersectionObserver(
    (entries) => {
      for (const entry of entries) {
        if (!entry.isIntersecting) continue;
        const pending = uncoloured.get(entry.target);
        watcher?.unobserve(entry.target);
        uncoloured.delete(entry.target);
        if (pending !== undefined) colour(entry.target as HTMLElement, pending);
      }
    },
    // The message list scrolls on its own, so nearness is measured against it.
    { root: element("chat-messages"), rootMargin: "400px 0px" },
  );
  uncoloured.set(codeElement, code);
  watcher.observe(codeElement);
}

function colour(codeElement: HTMLElement, code: string): void {
  const tokens = cardTokens(code);
  if (tokens === null) return;
  const spans = document.createDocumentFragment();
  for (const token of tokens) {
    spans.append(h("span", { className: `syntax-${token.kind}`, text: token.content }));
  }
  codeElement.replaceChildren(spans);
}

/** Copies through the clipboard, else through the document's copy command; the label returns after 1500 ms. */
export async function copyCode(button: HTMLButtonElement, code: string): Promise<void> {
  let copied: boolean;
  try {
    await navigator.clipboard.writeText(code);
    copied = true;
  } catch {
    copied = copyThroughDocument(code);
  }
  button.textContent = copied ? "Kopiert" : "Kopieren fehlgeschlagen";
  // Every click has its own pause, as the user sees it.
  setTimeout(() => {
    button.textContent = COPY_LABEL;
  }, COPY_LABEL_PAUSE_MS);
}

function copyThroughDocument(code: string): boolean {
  const area = document.createElement("textarea");
  area.value = code;
  area.setAttribute("readonly", "");
  area.style.position = "fixed";
  area.style.top = "0";
  area.style.left = "0";
  area.style.opacity = "0";
  document.body.append(area);
  try {
    area.select();
    return document.execCommand("copy");
  } catch {
    return false;
  } finally {
    area.remove();
  }
}
