/**
 * A streamed answer on screen. Appending to one growing text makes the web
 * view lay the whole answer out again at every frame, so the cost of an
 * answer would grow with the square of its length. The text is held in
 * small blocks instead: only the last, open block grows, the closed ones are
 * never laid out again. A block is closed where a line ends anyway (after a
 * line feed, or where the current line wraps), so the blocks show the text
 * with the same line breaks as one paragraph would.
 */

/** Characters a block holds before it is closed. */
const BLOCK_SIZE = 8192;

/**
 * Characters put on screen in one frame: laying text out costs about a
 * microsecond a character here, so what arrives faster than that waits for
 * the next frames instead of one long frame holding everything up.
 */
const FRAME_BUDGET = 16 * 1024;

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
  private pending = "";
  private pendingStart = 0;
  private frame = 0;
  private timer = 0;
  private drained: (() => void) | null = null;

  constructor(
    private readonly target: HTMLElement,
    private readonly afterShow: () => void,
  ) {
    target.replaceChildren();
  }

  /** Queues text; it is shown with the next frame, however many pieces arrive before it. */
  append(text: string): void {
    if (text === "") return;
    if (this.pendingStart > 0) {
      this.pending = this.pending.slice(this.pendingStart);
      this.pendingStart = 0;
    }
    this.pending += text;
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
        const text = this.target.textContent ?? "";
        if (text.length <= JOIN_LIMIT) this.target.replaceChildren(document.createTextNode(text));
        resolve();
      };
      if (this.pendingStart >= this.pending.length) done();
      else this.drained = done;
    });
  }

  /** Drops what is queued and not yet shown. */
  discard(): void {
    this.cancel();
    this.pending = "";
    this.pendingStart = 0;
    this.drained = null;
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
    let budget = hidden ? Number.POSITIVE_INFINITY : FRAME_BUDGET;
    while (this.pendingStart < this.pending.length && budget > 0) {
      const open = this.open ?? this.newBlock();
      const left = this.pending.length - this.pendingStart;
      let take = Math.min(left, budget, hidden ? Math.max(1, this.openLimit - open.length) : left);
      // A surrogate pair stays in one block.
      if (take < left && isHighSurrogate(this.pending.charCodeAt(this.pendingStart + take - 1))) take += 1;
      open.appendData(this.pending.slice(this.pendingStart, this.pendingStart + take));
      this.pendingStart += take;
      budget -= take;
      if (hidden && open.length >= this.openLimit) this.close(open);
    }
    if (this.pendingStart >= this.pending.length) {
      this.pending = "";
      this.pendingStart = 0;
    } else {
      this.schedule();
    }
    this.afterShow();
    if (this.pending === "" && this.drained !== null) {
      const drained = this.drained;
      this.drained = null;
      drained();
    }
  }

  private newBlock(): Text {
    const node = document.createTextNode("");
    const block = document.createElement("span");
    block.className = "answer-block";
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
    if (at <= 0) {
      // One line so far (or not laid out): try again once it has grown further.
      this.openLimit = open.length + BLOCK_SIZE;
      return;
    }
    if (isLowSurrogate(open.data.charCodeAt(at))) at -= 1;
    const rest = open.data.slice(at);
    if (rest !== "") open.deleteData(at, open.length - at);
    this.newBlock().appendData(rest);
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

function isHighSurrogate(code: number): boolean {
  return code >= 0xd800 && code <= 0xdbff;
}

function isLowSurrogate(code: number): boolean {
  return code >= 0xdc00 && code <= 0xdfff;
}
