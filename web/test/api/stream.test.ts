import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { MessageFailure } from "../../src/api/failure";
import type { ChatStreamEvent } from "../../src/api/records/chats";
import { ANSWER_LIMIT_BYTES } from "../../src/api/http";
import { ChatStreamReader } from "../../src/api/stream";
import { LINEAR_GROWTH_LIMIT, growthOverTenfold } from "../scaling";

const encoder = new TextEncoder();

interface Outcome {
  events: ChatStreamEvent[];
  failure: string | null;
}

/** Feeds the pieces, then ends the body; any exception but a message failure escapes. */
function read(pieces: readonly Uint8Array[]): Outcome {
  const reader = new ChatStreamReader();
  const events: ChatStreamEvent[] = [];
  for (const piece of [...pieces, null]) {
    const step = piece === null ? reader.end() : reader.push(piece);
    events.push(...step.events);
    if (step.failure !== null) {
      expect(step.failure).toBeInstanceOf(MessageFailure);
      return { events, failure: step.failure.message };
    }
  }
  return { events, failure: null };
}

const readText = (...pieces: string[]) => read(pieces.map((piece) => encoder.encode(piece)));

const token = (content: string, model = "m"): ChatStreamEvent => ({
  type: "token",
  model,
  content,
  prompt_tokens: null,
  completion_tokens: null,
});
const done: ChatStreamEvent = { type: "done", model: "m", content: "", prompt_tokens: 3, completion_tokens: 4 };
const block = (event: object) => `data: ${JSON.stringify(event)}\n\n`;

const INCOMPLETE = "Der Chat-Stream wurde unvollständig beendet.";
const WITHOUT_DONE = "Der Chat-Stream endete ohne Abschlussereignis.";
const BAD_EVENT = "Der Chat-Stream enthält ungültige Daten.";

describe("chat stream framing", () => {
  it.each([
    ["a token and done", [block(token("Hal")), block(done)], [token("Hal"), done], null],
    ["done without its closing line feeds", [block(token("a")), block(done).slice(0, -2)], [token("a")], INCOMPLETE],
    ["tokens only", [block(token("a")), block(token("b"))], [token("a"), token("b")], WITHOUT_DONE],
    ["a token after done", [block(done), block(token("z"))], [done, token("z")], null],
    [
      "two data lines forming one object",
      [
        `data: {"type":"token","model":"m",\ndata:   "content":"x","prompt_tokens":null,"completion_tokens":null}\n\n`,
        block(done),
      ],
      [token("x"), done],
      null,
    ],
    ["a block without data lines is skipped", [": ping\nevent: x\n\n", block(done)], [done], null],
    [
      "one-line blocks without data are skipped",
      [`${block(token("a"))}: ping\n\nevent: x\n\n\n\n${block(done)}`],
      [token("a"), done],
      null,
    ],
    [
      "a one-line block that only looks like data",
      [`${block(token("a"))} data: {kaputt\n\n${block(done)}`],
      [token("a"), done],
      null,
    ],
    ["data without a blank after the colon", [`data:${JSON.stringify(done)}\n\n`], [done], null],
    ["other field lines beside data", [`id: 1\nevent: message\n${block(done)}`], [done], null],
    ["lines that only look like data", [`Data: x\n data: y\n\n`, block(done)], [done], null],
    ["a carriage return at the end of a data line", [`data: ${JSON.stringify(done)}\r\n\n`], [done], null],
    ["lines ended by carriage return and line feed", [`data: ${JSON.stringify(done)}\r\n\r\n`], [], INCOMPLETE],
    ["trailing white space after the last block", [block(done), " \n \t"], [done], null],
    [
      "three line feeds in a row",
      [`data: ${JSON.stringify(token("a"))}\n\n\n${block(done)}`],
      [token("a"), done],
      null,
    ],
    [
      "an error event with content",
      [block(token("a")), block({ ...token("Kein Modell"), type: "error" })],
      [token("a")],
      "Kein Modell",
    ],
    [
      "an error event without content",
      [block({ ...token(""), type: "error" })],
      [],
      "Der lokale Modell-Stream ist fehlgeschlagen.",
    ],
    ["an error event that is itself invalid", [block({ type: "error", content: "x" })], [], BAD_EVENT],
    [
      "a token without prompt_tokens",
      [`data: {"type":"token","model":"m","content":"a","completion_tokens":null}\n\n`],
      [],
      BAD_EVENT,
    ],
    [
      "an unreadable block",
      [block(token("a")), "data: {kaputt\n\n", block(done)],
      [token("a")],
      "Die API hat keine lesbare JSON-Antwort geliefert.",
    ],
    ["an empty body", [], [], WITHOUT_DONE],
  ] as [string, string[], ChatStreamEvent[], string | null][])("%s", (_, pieces, events, failure) => {
    expect(readText(...pieces)).toEqual({ events, failure });
  });

  it("hands each event on with the piece that completes its block", () => {
    const reader = new ChatStreamReader();
    expect(reader.push(encoder.encode(block(token("a")).slice(0, -1))).events).toEqual([]);
    expect(reader.push(encoder.encode("\n")).events).toEqual([token("a")]);
  });

  it("takes nothing more after a failure", () => {
    const reader = new ChatStreamReader();
    const failed = reader.push(encoder.encode("data: x\n\n"));
    expect(failed.failure).toBeInstanceOf(MessageFailure);
    expect(reader.push(encoder.encode(block(done)))).toEqual({ events: [], failure: failed.failure });
    expect(reader.end().failure).toBe(failed.failure);
  });
});

describe("a block that does not end", () => {
  const TOO_LARGE = "Ein Ereignis des Chat-Streams ist größer als 16 MiB; der Stream wurde abgebrochen.";
  const MiB = encoder.encode("x".repeat(1024 * 1024));

  it("fails once the unfinished block grows past the limit, and takes nothing more", { timeout: 60_000 }, () => {
    const reader = new ChatStreamReader();
    reader.push(encoder.encode(block(token("a"))));
    let step = reader.push(encoder.encode("data: "));
    for (let held = 6; step.failure === null; held += MiB.length) {
      expect(held).toBeLessThanOrEqual(ANSWER_LIMIT_BYTES);
      step = reader.push(MiB);
    }
    expect(step.failure.message).toBe(TOO_LARGE);
    expect(reader.push(encoder.encode(block(done))).events).toEqual([]);
  });

  it("holds a block just within the limit and hands it on when it ends", { timeout: 60_000 }, () => {
    const content = "y".repeat(ANSWER_LIMIT_BYTES - 200);
    const text = block(token(content));
    const pieces = [];
    for (let at = 0; at < text.length; at += 65536) pieces.push(encoder.encode(text.slice(at, at + 65536)));
    const outcome = read([...pieces, encoder.encode(block(done))]);
    expect(outcome.failure).toBeNull();
    expect(outcome.events.map((event) => event.content.length)).toEqual([content.length, 0]);
  });

  /** A token event whose block ("data: " and its JSON) is `bytes` long as UTF-8, mostly `filler`. */
  function blockOfLength(bytes: number, filler: string): string {
    const frame = encoder.encode(`data: ${JSON.stringify(token(""))}`).length;
    const each = encoder.encode(filler).length;
    const count = Math.floor((bytes - frame) / each);
    return `data: ${JSON.stringify(token(filler.repeat(count) + "y".repeat(bytes - frame - count * each)))}`;
  }

  it.each<[string, number, string, string | null]>([
    ["exactly at the limit", ANSWER_LIMIT_BYTES, "y", null],
    ["one byte over, its last bytes in the piece that closes it", ANSWER_LIMIT_BYTES + 1, "y", TOO_LARGE],
    ["one byte over in two-byte characters", ANSWER_LIMIT_BYTES + 1, "ü", TOO_LARGE],
  ])("a block %s", { timeout: 60_000 }, (_, bytes, filler, failure) => {
    const text = blockOfLength(bytes, filler);
    expect(encoder.encode(text).length).toBe(bytes);
    const at = text.length - 100;
    const outcome = read([encoder.encode(text.slice(0, at)), encoder.encode(`${text.slice(at)}\n\n${block(done)}`)]);
    expect(outcome.failure).toBe(failure);
    expect(outcome.events.length).toBe(failure === null ? 2 : 0);
  });

  it("fails on the first bad block of a piece, before a later one over the limit", { timeout: 60_000 }, () => {
    const body = `${block(token("a"))}data: {kaputt}\n\n${blockOfLength(ANSWER_LIMIT_BYTES + 1, "y")}\n\n`;
    expect(readText(body)).toEqual({
      events: [token("a")],
      failure: "Die API hat keine lesbare JSON-Antwort geliefert.",
    });
  });

  it("costs time in proportion to its length, however many pieces it comes in", { timeout: 60_000 }, () => {
    const piece = encoder.encode("z".repeat(100));
    const pieces = (count: number) => [encoder.encode("data: "), ...new Array<Uint8Array>(count).fill(piece)];
    const feed = (all: Uint8Array[]) => {
      const reader = new ChatStreamReader();
      for (const part of all) reader.push(part);
      return reader.end();
    };
    expect(growthOverTenfold(pieces, feed, 1000)).toBeLessThan(LINEAR_GROWTH_LIMIT);
  });
});

describe("chat stream decoding", () => {
  it("joins a character split between pieces", () => {
    const bytes = encoder.encode(block(token("Grüße 😀")) + block(done));
    const at = bytes.indexOf(0xf0) + 2;
    expect(read([bytes.slice(0, at), bytes.slice(at)]).events[0]?.content).toBe("Grüße 😀");
  });

  it("drops a leading byte-order mark and replaces bad bytes", () => {
    const body = encoder.encode(`\ufeff${block(token("AB"))}${block(done)}`);
    const bad = new Uint8Array([...body.slice(0, body.indexOf(0x42)), 0xff, ...body.slice(body.indexOf(0x42))]);
    expect(read([bad]).events[0]?.content).toBe("A\ufffdB");
  });

  it("fails on a character cut off at the end of the body", () => {
    const bytes = encoder.encode(`${block(done)}ü`);
    expect(read([bytes.slice(0, -1)]).failure).toBe(INCOMPLETE);
  });
});

/** Any cut of `bytes` into consecutive pieces. */
function cuts(bytes: Uint8Array) {
  return fc.uniqueArray(fc.integer({ min: 0, max: bytes.length }), { maxLength: 12 }).map((points) => {
    const sorted = [0, ...points.sort((a, b) => a - b), bytes.length];
    return sorted.slice(1).map((end, i) => bytes.slice(sorted[i], end));
  });
}

const eventArb: fc.Arbitrary<ChatStreamEvent> = fc.record({
  type: fc.constantFrom("token" as const, "done" as const),
  model: fc.string(),
  content: fc.string({ unit: "grapheme" }),
  prompt_tokens: fc.option(fc.integer(), { nil: null }),
  completion_tokens: fc.option(fc.double({ noNaN: true, noDefaultInfinity: true }), { nil: null }),
});

/** One event as a block, in any of the forms a service may write. */
const blockArb = (event: ChatStreamEvent) =>
  fc
    .record({
      gap: fc.constantFrom("", " ", "  ", "\t"),
      comment: fc.boolean(),
      splitAt: fc.nat(),
    })
    .map(({ gap, comment, splitAt }) => {
      // Split between two members, never inside a value.
      const members = Object.entries(event).map(([key, value]) => `${JSON.stringify(key)}:${JSON.stringify(value)}`);
      const at = splitAt % members.length;
      const lines = [`{${members.slice(0, at).join(",")}`, `${at > 0 ? "," : ""}${members.slice(at).join(",")}}`];
      const data = lines.map((line) => `data:${gap}${line}`).join("\n");
      return `${comment ? ": keep-alive\n" : ""}${data}\n\n`;
    });

describe("chat stream properties", () => {
  it("gives the same events for any split of a valid stream", () => {
    const streamArb = fc
      .array(eventArb, { maxLength: 6 })
      .chain((events) => fc.tuple(fc.constant(events), fc.tuple(...events.map(blockArb))));
    fc.assert(
      fc.property(
        streamArb.chain(([events, blocks]) => {
          const bytes = encoder.encode(blocks.join(""));
          return fc.tuple(fc.constant(events), cuts(bytes));
        }),
        ([events, pieces]) => {
          const expected = events.some((event) => event.type === "done") ? null : WITHOUT_DONE;
          // JSON turns -0 into 0, so compare with the events as they went over the wire.
          expect(read(pieces)).toEqual({ events: JSON.parse(JSON.stringify(events)), failure: expected });
        },
      ),
    );
  });

  const fragment = fc.oneof(
    fc.constantFrom("data:", "data: ", "\n", "\n\n", "\r\n", ": x\n", "{", "}", '"', "\ufeff"),
    fc.constantFrom(block(token("a")), block(done), block({ ...token(""), type: "error" })).map((b) => b.slice(0, -1)),
    fc.string({ unit: "binary" }),
  );
  const bodyArb = fc.oneof(
    fc.uint8Array({ maxLength: 200 }),
    fc
      .array(
        fc.oneof(
          fragment.map((f) => encoder.encode(f)),
          fc.uint8Array({ maxLength: 4 }),
        ),
        { maxLength: 20 },
      )
      .map((parts) => {
        const whole = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
        let offset = 0;
        for (const part of parts) {
          whole.set(part, offset);
          offset += part.length;
        }
        return whole;
      }),
  );

  it("ends any byte sequence in events or a message failure, alike for every split", () => {
    fc.assert(
      fc.property(
        bodyArb.chain((bytes) => fc.tuple(fc.constant(bytes), cuts(bytes))),
        ([bytes, pieces]) => {
          const whole = read([bytes]);
          expect(read(pieces)).toEqual(whole);
          if (whole.failure === null) expect(whole.events.some((event) => event.type === "done")).toBe(true);
        },
      ),
      { numRuns: 500 },
    );
  });
});
