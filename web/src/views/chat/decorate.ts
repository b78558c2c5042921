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
  FenceFinder,
  RangeTokens,
  decorationSettings,
  fencePiece,
  splitCodeBlocks,
  type DecorationSettings,
  type StreamedFence,
} from "./code-blocks";
import type { StreamedText } from "./streamed-text";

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

/**
 * A streamed answer decorated as it arrives: each fence that closes becomes
 * its code card at once, with the text before it as a paragraph of its own,
 * and the answer goes on in a new paragraph after it. What the finished
 * answer shows is what `decorateMessage` makes of its whole text, but its
 * end changes only the paragraph still open, never what came before.
 */
export class StreamedDecoration {
  private readonly fences = new FenceFinder();
  /** Where the paragraph still open begins in the answer. */
  private base = 0;
  private cards = 0;
  private content: HTMLElement | null = null;
  private paragraph: HTMLElement;

  constructor(
    private readonly textElement: HTMLElement,
    private readonly streamed: StreamedText,
    /** Runs a change of the answer so that the list keeps its position through it. */
    private readonly keepPosition: (change: () => void) => void,
  ) {
    this.paragraph = textElement;
    streamed.onShown = (text) => this.shown(text);
  }

  /** The element that holds the answer now: the decorated content once a card is made. */
  get element(): HTMLElement {
    return this.content ?? this.textElement;
  }

  /** The paragraph the answer goes on in. */
  get openParagraph(): HTMLElement {
    return this.paragraph;
  }

  /**
   * The answer has ended and everything is on screen: whether it got its
   * cards while it streamed (else the whole text is for `decorateMessage`).
   */
  finish(): boolean {
    if (this.content === null) return false;
    // An empty text piece adds nothing.
    if (this.paragraph.textContent === "") this.paragraph.remove();
    return true;
  }

  private shown(text: string): void {
    const fences = this.fences.push(text);
    if (fences.length === 0) return;
    const settings = decorationSettings(state.chatDecorators);
    // Fences past the limit stay text, and so does the rest of the answer.
    const room = settings === null ? 0 : settings.blockLimit - this.cards;
    if (settings === null || room <= 0) {
      this.streamed.onShown = null;
      return;
    }
    // One change for all the fences of a frame: each position kept costs a layout.
    this.keepPosition(() => this.makeCards(fences.slice(0, room), settings));
    if (fences.length >= room) this.streamed.onShown = null;
  }

  /** Puts the fences in the places of their text, with the text between them as paragraphs. */
  private makeCards(fences: readonly StreamedFence[], settings: DecorationSettings): void {
    const from = (fences[0] as StreamedFence).start;
    // Everything from the first fence on comes off the screen at once.
    const tail = this.streamed.takeFrom(from - this.base);
    if (this.content === null) {
      forgetRemovedCards();
      this.content = h("div", { className: "chat-decorated-content" });
      this.textElement.replaceWith(this.content);
      this.content.append(this.textElement);
    }
    const content = this.content;
    // An empty text piece adds nothing.
    if (from === this.base) this.paragraph.remove();
    else this.streamed.join();
    let position = from;
    for (const fence of fences) {
      if (fence.start > position) {
        const paragraph = h("p");
        content.append(paragraph);
        this.streamed.continueIn(paragraph, tail.slice(position - from, fence.start - from));
        this.streamed.join();
      }
      const piece = fencePiece(tail.slice(fence.start - from, fence.end - from), fence.infoEnd - fence.start - 3);
      content.append(codeCard(piece.content, piece.language, settings));
      position = fence.end;
      this.cards += 1;
    }
    this.paragraph = h("p");
    content.append(this.paragraph);
    this.streamed.continueIn(this.paragraph, tail.slice(position - from));
    this.base = position;
  }
}

function codeCard(code: string, language: string, settings: DecorationSettings): HTMLElement {
  const header = h("header", {}, h("span", { text: settings.showLanguage ? language : "Code" }));
  if (settings.copyButton) {
    const copy = h("button", { text: COPY_LABEL, attrs: { type: "button" } });
    copy.addEventListener("click", () => void copyCode(copy, code));
    header.append(copy);
  }
  return h("div", { className: "chat-code-card" }, header, h("pre", {}, codeLines(code)));
}

/** Characters of one piece of a line too long to colour. */
const LONG_LINE_PIECE = 8192;

/**
 * The code element: each range of lines a block of plain text that gets its
 * coloured tokens when it comes near the view. A line too long to colour is
 * shown in pieces that wrap in the card instead of one line no one could
 * scroll along. A card of more ranges than a screen shows holds only those
 * near the view (`CodeWindow`): every element costs, and a block far from
 * the view costs its layout too (measured: skipping it by
 * `content-visibility` made a card of 12,500 ranges slower, not faster).
 */
function codeLines(code: string): HTMLElement {
  const codeElement = h("code");
  const ranges = new RangeTokens(code);
  if (ranges.ranges.length > WINDOWED_RANGES) {
    watchWindow(new CodeWindow(ranges, codeElement));
    return codeElement;
  }
  for (const [index, range] of ranges.ranges.entries()) {
    if (!range.coloured) {
      for (const piece of pieces(code, range.start, range.end, LONG_LINE_PIECE)) {
        codeElement.append(h("div", { className: "code-long", text: piece }));
      }
      continue;
    }
    const lines = h("div", { className: "code-lines", text: code.slice(range.start, range.end) });
    codeElement.append(lines);
    colourWhenSeen(lines, ranges, index);
  }
  return codeElement;
}

/** Ranges a card holds all at once (some 1,300 lines); a longer card holds a window of them. */
const WINDOWED_RANGES = 32;
/** How far beyond the list's visible part a card's window reaches, in pixels. */
const WINDOW_MARGIN_PX = 600;

/**
 * The lines of a long card near the view, between two blocks that stand for
 * the lines above and below them at the height they would have. Its
 * elements stay in proportion to the lines on screen, wherever the card is
 * scrolled; the code element's text is then only what it shows (the copy
 * button copies the whole code).
 */
class CodeWindow {
  /** Lines before each range; the last entry is all the card's lines. */
  private readonly tops: number[] = [0];
  private readonly above = h("div", { className: "code-gap" });
  private readonly below = h("div", { className: "code-gap" });
  private first = 0;
  private end = 0;

  constructor(
    private readonly ranges: RangeTokens,
    readonly element: HTMLElement,
  ) {
    for (const range of ranges.ranges) this.tops.push((this.tops.at(-1) as number) + range.lines);
    element.append(this.above, this.below);
    this.above.style.height = "0";
    this.below.style.height = `${((this.tops.at(-1) as number) * LINE_HEIGHT_EM).toFixed(2)}em`;
  }

  /** Shows the ranges near the list's visible part. */
  update(): void {
    const list = element("chat-messages").getBoundingClientRect();
    const card = this.element.getBoundingClientRect();
    const style = getComputedStyle(this.element);
    const lineHeight = Number.parseFloat(style.lineHeight) || Number.parseFloat(style.fontSize) * LINE_HEIGHT_EM || 19;
    const lines = this.tops.at(-1) as number;
    const from = Math.max(0, Math.floor((list.top - WINDOW_MARGIN_PX - card.top) / lineHeight));
    const to = Math.min(lines, Math.ceil((list.bottom + WINDOW_MARGIN_PX - card.top) / lineHeight));
    const first = from >= lines ? this.ranges.ranges.length : this.rangeAt(from);
    const end = to <= 0 ? 0 : this.rangeAt(to - 1) + 1;
    if (first === this.first && end === this.end) return;
    this.first = first;
    this.end = Math.max(first, end);
    const shown = document.createDocumentFragment();
    for (let index = this.first; index < this.end; index += 1) {
      for (const token of this.ranges.tokens(index)) {
        shown.append(h("span", { className: `syntax-${token.kind}`, text: token.content }));
      }
    }
    while (this.above.nextSibling !== this.below) this.above.nextSibling?.remove();
    this.below.before(shown);
    this.above.style.height = `${(this.tops[this.first] as number) * lineHeight}px`;
    this.below.style.height = `${(lines - (this.tops[this.end] as number)) * lineHeight}px`;
  }

  /** The range that holds line `line` (counted from 0). */
  private rangeAt(line: number): number {
    let low = 0;
    let high = this.ranges.ranges.length - 1;
    while (low < high) {
      const middle = (low + high + 1) >> 1;
      if ((this.tops[middle] as number) <= line) low = middle;
      else high = middle - 1;
    }
    return low;
  }
}

// Windows of cards near the view follow the list's scrolling; one scroll
// listener serves them all, once a frame.
const windows = new Map<Element, CodeWindow>();
const nearWindows = new Set<CodeWindow>();
let windowWatcher: IntersectionObserver | null = null;
let windowFrame = 0;

function updateNearWindows(): void {
  windowFrame = 0;
  for (const codeWindow of nearWindows) codeWindow.update();
}

function watchWindow(codeWindow: CodeWindow): void {
  if (typeof IntersectionObserver !== "function") return;
  const list = element("chat-messages");
  if (windowWatcher === null) {
    windowWatcher = new IntersectionObserver(
      (entries) => {
        for (const entry of entries) {
          const near = windows.get(entry.target);
          if (near === undefined) continue;
          if (entry.isIntersecting) {
            nearWindows.add(near);
            near.update();
          } else {
            nearWindows.delete(near);
          }
        }
      },
      { root: list, rootMargin: `${WINDOW_MARGIN_PX}px 0px` },
    );
    list.addEventListener(
      "scroll",
      () => {
        if (nearWindows.size > 0 && windowFrame === 0) windowFrame = requestAnimationFrame(updateNearWindows);
      },
      { passive: true },
    );
  }
  windows.set(codeWindow.element, codeWindow);
  windowWatcher.observe(codeWindow.element);
}

/** The code's line height (message-render.css), in units of its font size. */
const LINE_HEIGHT_EM = 1.55;

/** Slices of at most `size` characters; a surrogate pair is never cut. */
function pieces(text: string, from: number, to: number, size: number): string[] {
  const result: string[] = [];
  for (let at = from; at < to;) {
    let end = Math.min(to, at + size);
    if (end < to && isHighSurrogate(text.charCodeAt(end - 1))) end += 1;
    result.push(text.slice(at, end));
    at = end;
  }
  return result;
}

function isHighSurrogate(code: number): boolean {
  return code >= 0xd800 && code <= 0xdbff;
}

// A long answer can hold thousands of lines of code far above the visible
// end of the list. Each range of lines shows its code as plain text at once
// and gets its coloured tokens when it comes near the view, so finishing an
// answer stays cheap and lines nobody scrolls to cost nothing more.
interface PendingRange {
  ranges: RangeTokens;
  index: number;
}
const uncoloured = new Map<Element, PendingRange>();
let watcher: IntersectionObserver | null = null;

/** Ranges and windows of turns no longer in the document (another chat shown) are let go. */
function forgetRemovedCards(): void {
  for (const lines of uncoloured.keys()) {
    if (lines.isConnected) continue;
    watcher?.unobserve(lines);
    uncoloured.delete(lines);
  }
  for (const [codeElement, gone] of windows) {
    if (codeElement.isConnected) continue;
    windowWatcher?.unobserve(codeElement);
    windows.delete(codeElement);
    nearWindows.delete(gone);
  }
}

function colourWhenSeen(lines: HTMLElement, ranges: RangeTokens, index: number): void {
  if (typeof IntersectionObserver !== "function") {
    colour(lines, ranges, index);
    return;
  }
  watcher ??= new IntersectionObserver(
    (entries) => {
      for (const entry of entries) {
        if (!entry.isIntersecting) continue;
        const pending = uncoloured.get(entry.target);
        watcher?.unobserve(entry.target);
        uncoloured.delete(entry.target);
        if (pending !== undefined) colour(entry.target as HTMLElement, pending.ranges, pending.index);
      }
    },
    // The message list scrolls on its own, so nearness is measured against it.
    { root: element("chat-messages"), rootMargin: "400px 0px" },
  );
  uncoloured.set(lines, { ranges, index });
  watcher.observe(lines);
}

/** Puts a range's tokens in the place of its plain block. */
function colour(lines: HTMLElement, ranges: RangeTokens, index: number): void {
  const spans = document.createDocumentFragment();
  for (const token of ranges.tokens(index)) {
    spans.append(h("span", { className: `syntax-${token.kind}`, text: token.content }));
  }
  lines.replaceWith(spans);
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
