/**
 * The chat answer as a server-sent event stream: "data:" lines in blocks that
 * end with two line feeds, each block one ChatStreamEvent.
 */
import { MessageFailure } from "./failure";
import { ANSWER_LIMIT_BYTES, limitText } from "./http";
import { parseJson } from "./json";
import { acceptChatStreamEvent, type ChatStreamEvent } from "./records/chats";

export const STREAM_INCOMPLETE = "Der Chat-Stream wurde unvollständig beendet.";
export const STREAM_WITHOUT_DONE = "Der Chat-Stream endete ohne Abschlussereignis.";
export const STREAM_MODEL_FAILED = "Der lokale Modell-Stream ist fehlgeschlagen.";
export const STREAM_MISSING = "Die API hat keinen Chat-Stream geliefert.";
/** The longest event block the page holds, counted as the UTF-8 of its text. */
export const EVENT_LIMIT_BYTES = ANSWER_LIMIT_BYTES;
export const STREAM_BLOCK_TOO_LARGE = `Ein Ereignis des Chat-Streams ist größer als ${limitText(EVENT_LIMIT_BYTES)}; der Stream wurde abgebrochen.`;

/** The events a piece completed, and the failure that ended the stream, if any. */
export interface StreamStep {
  events: ChatStreamEvent[];
  failure: MessageFailure | null;
}

/**
 * Incremental reader: bytes in, events out. Only the unfinished tail of the
 * text is kept, as the pieces it came in, and joined once when its block
 * ends: a long block costs its length once, not once per piece. A block
 * longer than the event limit (its text as UTF-8) fails the stream, however
 * it was cut into pieces. Once it has failed it takes nothing more.
 */
export class ChatStreamReader {
  private readonly decoder = new TextDecoder("utf-8");
  private tail: string[] = [];
  /** The tail's length as UTF-8. */
  private tailBytes = 0;
  private sawDone = false;
  private failure: MessageFailure | null = null;
  private ended = false;

  /** Takes the next piece of the body. */
  push(piece: Uint8Array): StreamStep {
    if (this.failure !== null || this.ended) return { events: [], failure: this.failure };
    return this.take(this.decoder.decode(piece, { stream: true }));
  }

  /** The body has ended: flushes the decoder and checks that the stream closed properly. */
  end(): StreamStep {
    if (this.failure !== null || this.ended) return { events: [], failure: this.failure };
    this.ended = true;
    const step = this.take(this.decoder.decode());
    if (step.failure !== null) return step;
    // An event whose block was not closed by two line feeds is never handed on.
    if (this.tail.some((part) => part.trim() !== "")) this.failure = new MessageFailure(STREAM_INCOMPLETE);
    else if (!this.sawDone) this.failure = new MessageFailure(STREAM_WITHOUT_DONE);
    return { events: step.events, failure: this.failure };
  }

  private take(text: string): StreamStep {
    const events: ChatStreamEvent[] = [];
    try {
      let start = 0;
      let end = text.indexOf("\n\n");
      if (this.tail.length > 0) {
        // The tail holds no block end, but one may span its last character and the text's first.
        const straddles = (this.tail[this.tail.length - 1] as string).endsWith("\n") && text.startsWith("\n");
        if (straddles || end !== -1) {
          if (!straddles) checkBlock(this.tailBytes + utf8Length(text, 0, end));
          const whole = this.tail.join("");
          const block = straddles ? whole.slice(0, -1) : whole + text.slice(0, end);
          start = straddles ? 1 : end + 2;
          this.clearTail();
          this.handle(readBlock(block, 0, block.length), events);
          end = text.indexOf("\n\n", start);
        }
      }
      for (; end !== -1; start = end + 2, end = text.indexOf("\n\n", start)) {
        if (end - start > EVENT_LIMIT_BYTES / 3) checkBlock(utf8Length(text, start, end));
        this.handle(readBlock(text, start, end), events);
      }
      if (start < text.length) {
        const part = start === 0 ? text : text.slice(start);
        this.tail.push(part);
        this.tailBytes += utf8Length(part, 0, part.length);
        // A line feed at the tail's end may be the first half of its block's end.
        checkBlock(part.endsWith("\n") ? this.tailBytes - 1 : this.tailBytes);
      }
      return { events, failure: null };
    } catch (error) {
      if (!(error instanceof MessageFailure)) throw error;
      this.clearTail();
      this.failure = error;
      return { events, failure: error };
    }
  }

  private handle(event: ChatStreamEvent | null, events: ChatStreamEvent[]): void {
    if (event === null) return;
    if (event.type === "error") throw new MessageFailure(event.content === "" ? STREAM_MODEL_FAILED : event.content);
    if (event.type === "done") this.sawDone = true;
    events.push(event);
  }

  private clearTail(): void {
    this.tail = [];
    this.tailBytes = 0;
  }
}

function checkBlock(bytes: number): void {
  if (bytes > EVENT_LIMIT_BYTES) throw new MessageFailure(STREAM_BLOCK_TOO_LARGE);
}

/**
 * The UTF-8 length of `text[start, end)`: one byte per code unit, one more
 * from U+0080 and two more from U+0800; a surrogate pair makes four.
 */
function utf8Length(text: string, start: number, end: number): number {
  let bytes = end - start;
  for (let at = start; at < end; at++) {
    const unit = text.charCodeAt(at);
    if (unit >= 0x80) bytes += unit < 0x800 || (unit >= 0xd800 && unit <= 0xdfff) ? 1 : 2;
  }
  return bytes;
}

/**
 * The block `text[start, end)`: its "data:" lines joined and read as an
 * event; null for a block without any.
 */
function readBlock(text: string, start: number, end: number): ChatStreamEvent | null {
  // The common block is a single line: read it without splitting it up.
  if (text.indexOf("\n", start) === end) {
    if (!text.startsWith("data:", start)) return null;
    return acceptChatStreamEvent(parseJson(text.slice(start + 5, end).trimStart()));
  }
  const data = text
    .slice(start, end)
    .split("\n")
    .filter((line) => line.startsWith("data:"))
    .map((line) => line.slice(5).trimStart());
  if (data.length === 0) return null;
  return acceptChatStreamEvent(parseJson(data.join("\n")));
}
