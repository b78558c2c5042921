/**
 * A streamed answer on screen. Appending to one growing text makes the web
 * view lay the whole answer out again at every frame, so the cost of an
 * answer would grow with the square of its length. The text is held in
 * small blocks instead: only the last, open block grows, the closed ones are
 * never laid out again. A block is closed where a line ends anyway (after a
 * line feed, or where the current line wraps), so the blocks show the text
 * with the same line breaks as one paragraph would.
 *
 * Text whose spaces must be kept as they are (the answer's own white-space
 * rule) is laid out about ten times slower here than text whose spaces may
 * collapse. A block of single spaces between words looks the same either way,
 * so a block keeps its spaces only once its text holds a space that would
 * collapse: two in a row, one at a line's start, or a tab.
 */

/** Characters a block holds before it is closed. */
const BLOCK_SIZE = 8192;

/**
 * What is put on screen in one frame is measured in the time its layout
 * takes: text that arrives faster than it can be laid out waits for the next
 * frames instead of one long frame holding everything up. The cost of a
 * character varies tenfold with the text (long words and kept spaces cost
 * most), so it is learnt from the frames shown so far. A frame's worth of
 * layout: drawing the grown answer costs about as much again here, and less
 * text per frame makes a long answer take longer without shortening frames.
 */
const FRAME_LAYOUT_MS = 16;
const FIRST_BUDGET = 32 * 1024;
const MIN_BUDGET = 4 * 1024;
const MAX_BUDGET = 1024 * 1024;

/**
 * A block that stays one visual line (spaces hang at a line's end and never
 * wrap) is closed at its end once it is this long, so that no frame lays it
 * out again whole: the next block starts a new line, which only such a line
 * shows.
 */
const ONE_LINE_LIMIT = 2 * BLOCK_SIZE;

/** White space that the collapsing rule would show otherwise. */
const KEPT_SPACE = / {2}|\t|\r|\f|\n /;

/**
 * Whether a text shows differently when its spaces collapse; `before` is the
 * character it follows (a line feed for a text that starts a line).
 */
export function keepsSpaces(text: string, before = "\n"): boolean {
  return KEPT_SPACE.test(before + text.slice(0, 1)) || KEPT_SPACE.test(text);
}

/** Lets a turn's text collapse its spaces where that looks the same (it lays out far faster so). */
export function markSpacing(element: HTMLElement, text: string): void {
  element.classList.toggle("single-spaced", !keepsSpaces(text));
}

/** When the page is hidden no frame comes: the queue is then worked off by this timer. */
const HIDDEN_DELAY_MS = 250;

/**
 * Answers up to this length are one text node again once they have ended, as
 * any other turn is; laying them out once more costs one frame.
 */
const JOIN_LIMIT = 100_000;

export class StreamedText {
  private open: Text | null = null;
  /** Where the open block is tried for a close next (it grows on while it is one line). */
  private openLimit = BLOCK_SIZE;
  /** Text not yet shown, in the pieces it came in; the first is shown from `offset` on. */
  private queue: string[] = [];
  private first = 0;
  private offset = 0;
  private queued = 0;
  private frame = 0;
  private timer = 0;
  /** Characters the next frame may lay out. */
  private budget = FIRST_BUDGET;
  private drained: (() => void) | null = null;
  /** Characters in the element the answer is shown in now. */
  private held = 0;
  /** Called with each text as it is put on screen, in order (the answer's decoration). */
  onShown: ((text: string) => void) | null = null;

  constructor(
    private target: HTMLElement,
    private readonly afterShow: () => void,
    /** Runs the settling of the answer so that the list keeps its position through it. */
    private readonly keepPosition: (change: () => void) => void = (change) => change(),
  ) {
    target.replaceChildren();
    // While it streams, each block decides for itself.
    target.classList.remove("single-spaced");
  }

  /** Queues text; it is shown with the next frame, however many pieces arrive before it. */
  append(text: string): void {
    if (text === "") return;
    this.queue.push(text);
    this.queued += text.length;
    this.schedule();
  }

  /**
   * The answer has ended: settles once everything queued is on screen (within
   * a frame for an ordinary answer). The blocks are then joined into one text
   * again; only a very long answer keeps them, whose breaks where a line
   * wrapped then hold at the width of the moment.
   */
  finish(): Promise<void> {
    return new Promise((resolve) => {
      const done = () => {
        this.keepPosition(() => this.join());
        resolve();
      };
      if (this.queued === 0) done();
      else this.drained = done;
    });
  }

  /**
   * Joins the blocks of the element shown in now into one text, as any other
   * turn's text is, when that is short enough to lay out again in a frame. A
   * longer text is not even read back: it keeps its blocks.
   */
  join(): void {
    if (this.held > JOIN_LIMIT) return;
    const text = this.target.textContent ?? "";
    this.target.replaceChildren(document.createTextNode(text));
    markSpacing(this.target, text);
    this.open = null;
  }

  /** Takes the text from `offset` (in the element shown in now) to its end off the screen. */
  takeFrom(offset: number): string {
    const parts: string[] = [];
    let left = this.held - offset;
    while (left > 0) {
      const block = this.target.lastChild;
      if (block === null) break;
      const text = block.textContent ?? "";
      if (text.length <= left) {
        parts.push(text);
        block.remove();
        left -= text.length;
      } else {
        parts.push(text.slice(text.length - left));
        (block.firstChild as Text).deleteData(text.length - left, left);
        left = 0;
      }
    }
    this.held = Math.max(0, offset);
    this.open = null;
    return parts.reverse().join("");
  }

  /** Goes on showing the answer in `target`, starting with `text`. */
  continueIn(target: HTMLElement, text: string): void {
    this.target = target;
    this.open = null;
    this.held = 0;
    if (text === "") return;
    appendText(this.newBlock(), text);
    this.held = text.length;
  }

  private schedule(): void {
    if (this.frame !== 0 || this.timer !== 0) return;
    const run = () => {
      this.cancel();
      this.show();
    };
    this.frame = requestAnimationFrame(run);
    this.timer = window.setTimeout(run, HIDDEN_DELAY_MS);
  }

  private cancel(): void {
    if (this.frame !== 0) cancelAnimationFrame(this.frame);
    if (this.timer !== 0) clearTimeout(this.timer);
    this.frame = 0;
    this.timer = 0;
  }

  private show(): void {
    // The open block was laid out with the last frame, so finding where its
    // last line starts costs no new layout now.
    if (this.open !== null && this.open.length >= this.openLimit) this.close(this.open);
    // Hidden, nothing is drawn and no frame comes: everything queued goes in
    // now, block by block.
    const hidden = document.hidden;
    let budget = hidden ? Number.POSITIVE_INFINITY : this.budget;
    const started = performance.now();
    let shown = 0;
    while (this.queued > 0 && budget > 0) {
      const open = this.open ?? this.newBlock();
      const text = this.take(Math.min(budget, hidden ? Math.max(1, this.openLimit - open.length) : budget));
      appendText(open, text);
      budget -= text.length;
      shown += text.length;
      this.held += text.length;
      if (hidden && open.length >= this.openLimit) this.close(open);
      this.onShown?.(text);
    }
    const backlog = this.queued > 0;
    if (backlog) this.schedule();
    // Scrolling to the end lays the new text out now, so the time it takes is
    // the frame's layout cost.
    this.afterShow();
    if (!hidden) this.learn(shown, performance.now() - started, backlog);
    if (!backlog && this.drained !== null) {
      const drained = this.drained;
      this.drained = null;
      drained();
    }
  }

  /** Takes up to `limit` characters off the queue (one more to keep a surrogate pair whole). */
  private take(limit: number): string {
    const parts: string[] = [];
    let left = limit;
    while (left > 0 && this.first < this.queue.length) {
      const piece = this.queue[this.first] as string;
      let end = Math.min(piece.length, this.offset + left);
      if (end < piece.length && isHighSurrogate(piece.charCodeAt(end - 1))) end += 1;
      parts.push(piece.slice(this.offset, end));
      left -= end - this.offset;
      if (end === piece.length) {
        this.first += 1;
        this.offset = 0;
      } else {
        this.offset = end;
      }
    }
    // The shown pieces are dropped now and then, not at every frame.
    if (this.first === this.queue.length) {
      this.queue = [];
      this.first = 0;
    } else if (this.first > 1024) {
      this.queue = this.queue.slice(this.first);
      this.first = 0;
    }
    const text = parts.join("");
    this.queued -= text.length;
    return text;
  }

  /** Sets the next frame's budget from what this one cost. */
  private learn(shown: number, ms: number, backlog: boolean): void {
    // The page's clock is coarse: small amounts tell nothing about the cost.
    if (shown < MIN_BUDGET || ms < 2) {
      if (backlog) this.budget = Math.min(MAX_BUDGET, this.budget * 2);
      return;
    }
    const fitting = Math.floor((shown * FRAME_LAYOUT_MS) / ms);
    // Grows slowly, shrinks at once: one long frame is what this avoids.
    const next = fitting < this.budget ? fitting : Math.min(fitting, this.budget * 2);
    this.budget = Math.max(MIN_BUDGET, Math.min(MAX_BUDGET, next));
  }

  private newBlock(): Text {
    const node = document.createTextNode("");
    const block = document.createElement("span");
    block.className = "answer-block single-spaced";
    block.append(node);
    this.target.append(block);
    this.open = node;
    this.openLimit = BLOCK_SIZE;
    return node;
  }

  /** Closes the open block where a line ends; the rest starts the next block. */
  private close(open: Text): void {
    const feed = open.data.lastIndexOf("\n");
    let at = feed !== -1 ? feed + 1 : lastLineStart(open);
    if (at === 0 && open.length >= ONE_LINE_LIMIT) {
      this.newBlock();
      return;
    }
    if (at <= 0) {
      // One line so far (or not laid out): try again once it has grown further.
      this.openLimit = open.length + BLOCK_SIZE;
      return;
    }
    if (isLowSurrogate(open.data.charCodeAt(at))) at -= 1;
    const rest = open.data.slice(at);
    if (rest !== "") open.deleteData(at, open.length - at);
    appendText(this.newBlock(), rest);
  }
}

/**
 * Appends to a block's text; the block keeps its spaces from the first one
 * that would collapse (looking across the join, and at the block's start as
 * at a line's start).
 */
function appendText(node: Text, text: string): void {
  const block = node.parentElement;
  if (block?.classList.contains("single-spaced")) {
    const before = node.length === 0 ? "\n" : node.data.charAt(node.length - 1);
    if (keepsSpaces(text, before)) block.classList.remove("single-spaced");
  }
  node.appendData(text);
}

/** The offset where the block's last visual line begins (0 when it has one line, -1 when it is not laid out). */
function lastLineStart(node: Text): number {
  const range = document.createRange();
  const top = (offset: number): number => {
    range.setStart(node, offset);
    range.setEnd(node, offset + 1);
    const rects = range.getClientRects();
    return rects.item(rects.length - 1)?.top ?? Number.NEGATIVE_INFINITY;
  };
  const lastTop = top(node.length - 1);
  if (lastTop === Number.NEGATIVE_INFINITY) return -1;
  let low = 0;
  let high = node.length - 1;
  while (low < high) {
    const middle = (low + high) >> 1;
    if (top(middle) < lastTop) low = middle + 1;
    else high = middle;
  }
  return low;
}

function isHighSurrogate(code: number): boolean {
  return code >= 0xd800 && code <= 0xdbff;
}

function isLowSurrogate(code: number): boolean {
  return code >= 0xdc00 && code <= 0xdfff;
}
