import { describe, expect, it } from "vitest";
import { buildChatMessage, trimHistory } from "../../src/api/chat-message";
import type { ChatMessage } from "../../src/api/records/chats";
import { outcome } from "./helpers";

const transcriptOf = (count: number, content = "kurz"): ChatMessage[] =>
  Array.from({ length: count }, (_, i) => ({ role: i % 2 === 0 ? "user" : "assistant", content: `${content}${i}` }));

describe("the file block", () => {
  it("is the typed text alone without a file", () => {
    expect(buildChatMessage("Hallo", null)).toBe("Hallo");
  });

  it.each([
    [false, "[Lokale Datei: src/a.ts]\n\nA\n\nB\n\n[Aufgabe]\nErklaere"],
    [true, "[Lokale Datei: src/a.ts (gekürzt)]\n\nA\n\nB\n\n[Aufgabe]\nErklaere"],
  ])("puts the file in front of the text (truncated %s)", (truncated, expected) => {
    expect(buildChatMessage("Erklaere", { path: "src/a.ts", content: "A\n\nB", truncated })).toBe(expected);
  });
});

describe("history trimming", () => {
  const TOO_LONG = "Nachricht und Dateikontext überschreiten 12000 Zeichen.";

  it.each([
    ["12 short messages keep the last 10", transcriptOf(12), "Frage", transcriptOf(12).slice(2)],
    ["11 short messages stay whole", transcriptOf(11), "Frage", transcriptOf(11)],
    ["13 short messages keep the last 11", transcriptOf(13), "Frage", transcriptOf(13).slice(2)],
    [
      "one message of 11990 beside a message of 20 leaves nothing",
      [{ role: "user", content: "x".repeat(11990) }],
      "y".repeat(20),
      [],
    ],
    [
      "a history that fits exactly stays",
      [{ role: "user", content: "x".repeat(11990) }],
      "y".repeat(10),
      [{ role: "user", content: "x".repeat(11990) }],
    ],
    [
      "a last message too long on its own goes alone",
      [...transcriptOf(2), { role: "user", content: "x".repeat(12000) }],
      "m",
      [],
    ],
  ] as [string, ChatMessage[], string, ChatMessage[]][])("%s", (_, transcript, message, expected) => {
    expect(trimHistory(transcript, message)).toEqual(expected);
  });

  it("counts UTF-16 code units", () => {
    const transcript: ChatMessage[] = [{ role: "user", content: "😀".repeat(3000) }];
    expect(trimHistory(transcript, "x".repeat(6000))).toEqual(transcript);
    expect(trimHistory(transcript, "x".repeat(6001))).toEqual([]);
    expect(outcome(() => trimHistory([], "😀".repeat(6001)))).toBe(TOO_LONG);
  });

  it("refuses a message over 12000 characters, and accepts one of exactly 12000", () => {
    expect(outcome(() => trimHistory(transcriptOf(2), "x".repeat(12001)))).toBe(TOO_LONG);
    expect(trimHistory(transcriptOf(2), "x".repeat(12000))).toEqual([]);
  });

  it("leaves the transcript alone and keeps messages whole", () => {
    const transcript: ChatMessage[] = [...transcriptOf(12), { role: "user", content: "z", sources: [1] }];
    const copy = structuredClone(transcript);
    const history = trimHistory(transcript, "Frage");
    expect(transcript).toEqual(copy);
    expect(history.at(-1)).toEqual({ role: "user", content: "z", sources: [1] });
  });
});
