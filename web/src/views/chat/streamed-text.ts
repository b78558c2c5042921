/**
 * A streamed answer on screen. Appending to one growing text makes the web
 * view lay the whole answer out again at every frame, so the cost of an
 * answer would grow with the square of its length. The text is held in
 * blocks instead: only the last, open block grows, the closed ones are never
 * touched again. A block is closed where a line ends anyway (after a line
 * feed, or where the current line wraps), so the blocks show the text with
 * the same line breaks as one paragraph would.
 */

/** Characters an open block may hold before it is closed. */
const BLOCK_SIZE = 8192;

/** Answers up to this length are joined into one text node at the end. */
const JOIN_LIMIT = 200_000;

export class StreamedText {
  private open: Text | null = null;
  private pending = "";
  private frame = 0;
  /** Whether a block was closed where a line wrapped: such breaks hold only at the width of the moment. */
  private wrappedBreak = false;

  constructor(
    private readonly target: HTMLElement,
    private readonly afterShow: () => void,
  ) {
    target.replaceChildren();
  }

  /** Queues text; it is shown with the next frame, however many pieces arrive before it. */
  append(text: string): void {
    if (text === "") return;
    this.pending += text;
    if (this.frame === 0) this.frame = requestAnimationFrame(() => this.show());
  }

  /** Shows what is queued now, without waiting for the next frame. */
  flush(): void {
    if (this.frame !== 0) cancelAnimationFrame(this.frame);
    this.show();
  }

  /**
   * The answer has ended: what is queued is shown, and a text broken where a
   * line wrapped is joined again, so it follows later changes of the width.
   */
  finish(): void {
    this.flush();
    if (!this.wrappedBreak) return;
    const text = this.target.textContent ?? "";
    if (text.length <= JOIN_LIMIT) this.target.replaceChildren(document.createTextNode(text));
  }

  /** Drops what is queued and not yet shown. */
  discard(): void {
    if (this.frame !== 0) cancelAnimationFrame(this.frame);
    this.frame = 0;
    this.pending = "";
  }

  private show(): void {
    this.frame = 0;
    if (this.pending === "") return;
    const text = this.pending;
    this.pending = "";
    const open = this.open ?? this.newBlock("");
    open.appendData(text);
    if (open.length >= BLOCK_SIZE) this.close(open);
    this.afterShow();
  }

  private newBlock(text: string): Text {
    const node = document.createTextNode(text);
    const block = document.createElement("span");
    block.className = "answer-block";
    block.append(node);
    this.target.append(block);
    this.open = node;
    return node;
  }

  /** Closes the open block where a line ends; the rest starts the next block. */
  private close(open: Text): void {
    const feed = open.data.lastIndexOf("\n");
    let at = feed !== -1 ? feed + 1 : lastLineStart(open);
    if (at <= 0 || at >= open.length) {
      // One line so far, or nothing after the last line end: keep growing.
      if (feed === -1 && at <= 0) return;
      this.open = null;
      return;
    }
    if (feed === -1) this.wrappedBreak = true;
    at = keepPairsWhole(open.data, at);
    const rest = open.data.slice(at);
    open.deleteData(at, open.length - at);
    this.newBlock(rest);
  }
}

/** The offset where the block's last visual line begins (0 when it has one line). */
function lastLineStart(node: Text): number {
  const range = document.createRange();
  const top = (offset: number): number => {
    range.setStart(node, offset);
    range.setEnd(node, offset + 1);
    const rects = range.getClientRects();
    return rects.item(rects.length - 1)?.top ?? Number.NEGATIVE_INFINITY;
  };
  const lastTop = top(node.length - 1);
  let low = 0;
  let high = node.length - 1;
  while (low < high) {
    const middle = (low + high) >> 1;
    if (top(middle) < lastTop) low = middle + 1;
    else high = middle;
  }
  return low;
}

/** Moves a split point off the middle of a surrogate pair. */
function keepPairsWhole(text: string, at: number): number {
  const code = text.charCodeAt(at);
  return code >= 0xdc00 && code <= 0xdfff ? at - 1 : at;
}
