/**
 * The chat answer as a server-sent event stream: "data:" lines in blocks that
 * end with two line feeds, each block one ChatStreamEvent.
 */
import { MessageFailure } from "./failure";
import { parseJson } from "./json";
import { acceptChatStreamEvent, type ChatStreamEvent } from "./records";

export const STREAM_INCOMPLETE = "Der Chat-Stream wurde unvollständig beendet.";
export const STREAM_WITHOUT_DONE = "Der Chat-Stream endete ohne Abschlussereignis.";
export const STREAM_MODEL_FAILED = "Der lokale Modell-Stream ist fehlgeschlagen.";
export const STREAM_MISSING = "Die API hat keinen Chat-Stream geliefert.";

/** The events a piece completed, and the failure that ended the stream, if any. */
export interface StreamStep {
  events: ChatStreamEvent[];
  failure: MessageFailure | null;
}

/**
 * Incremental reader: bytes in, events out. Only the unfinished tail of the
 * text stays in the buffer. Once it has failed it takes nothing more.
 */
export class ChatStreamReader {
  private readonly decoder = new TextDecoder("utf-8");
  private buffer = "";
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
    if (this.buffer.trim() !== "") this.failure = new MessageFailure(STREAM_INCOMPLETE);
    else if (!this.sawDone) this.failure = new MessageFailure(STREAM_WITHOUT_DONE);
    return { events: step.events, failure: this.failure };
  }

  private take(textPiece: string): StreamStep {
    // The kept tail holds no block end, so the search for the next one starts
    // at its last character: a long block over many pieces is scanned once.
    const text = this.buffer + textPiece;
    let end = text.indexOf("\n\n", Math.max(0, this.buffer.length - 1));
    let start = 0;
    const events: ChatStreamEvent[] = [];
    for (; end !== -1; start = end + 2, end = text.indexOf("\n\n", start)) {
      try {
        const event = readBlock(text, start, end);
        if (event === null) continue;
        if (event.type === "error")
          throw new MessageFailure(event.content === "" ? STREAM_MODEL_FAILED : event.content);
        if (event.type === "done") this.sawDone = true;
        events.push(event);
      } catch (error) {
        if (!(error instanceof MessageFailure)) throw error;
        this.buffer = "";
        this.failure = error;
        return { events, failure: error };
      }
    }
    this.buffer = text.slice(start);
    return { events, failure: null };
  }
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
