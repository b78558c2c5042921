import { describe, expect, it, vi } from "vitest";
import { acceptChatHistory, acceptChatStreamEvent, acceptSavedChat } from "../../../src/api/records/chats";
import { ACCEPTED, outcome, settledOutcome, withMember, without } from "../helpers";

type Case = [name: string, run: () => unknown, expected: string];

const message = (role: string, content = "hi", extra: Record<string, unknown> = {}) => ({ role, content, ...extra });

const chat = (overrides: Record<string, unknown> = {}) => ({
  id: "c1",
  title: "T",
  created_at: "2026-01-01",
  updated_at: "2026-01-02",
  messages: [message("user"), message("assistant")],
  ...overrides,
});

describe("saved chats", () => {
  const NO_HISTORY = "Die API hat keine gueltige Chat-Historie geliefert.";
  const BAD_CHAT = "Die API hat einen ungueltigen gespeicherten Chat geliefert.";
  const cases: Case[] = [
    ["an empty history", () => acceptChatHistory([]), ACCEPTED],
    ["two valid chats", () => acceptChatHistory([chat(), chat({ id: "c2", messages: [] })]), ACCEPTED],
    ["a history that is a record", () => acceptChatHistory({ chats: [] }), NO_HISTORY],
    ["a history that is null", () => acceptChatHistory(null), NO_HISTORY],
    [
      'a role "system" in one chat refuses all',
      () => acceptChatHistory([chat(), chat({ messages: [message("system")] })]),
      BAD_CHAT,
    ],
    ['a role "User"', () => acceptChatHistory([chat({ messages: [message("User")] })]), BAD_CHAT],
    ["a chat without created_at", () => acceptChatHistory([without(chat(), "created_at")]), BAD_CHAT],
    ["a message without content", () => acceptSavedChat(chat({ messages: [{ role: "user" }] })), BAD_CHAT],
    ["a saved chat that is an array", () => acceptSavedChat([chat()]), BAD_CHAT],
  ];
  it.each(cases)("%s", async (_, run, expected) => expect(await settledOutcome(run)).toBe(expected));

  it("keeps chats and their messages whole, unlisted members included", async () => {
    const [saved] = await acceptChatHistory([
      chat({ pinned: true, messages: [message("user", "hi", { sources: ["a"] })] }),
    ]);
    expect(saved).toMatchObject({ pinned: true });
    expect(saved?.messages).toEqual([{ role: "user", content: "hi", sources: ["a"] }]);
  });

  // A history of any length is checked where it lies: a copy of every chat
  // and message would hold the answer twice.
  it("accepts the received chats and messages themselves, not copies", async () => {
    const received = [chat({ messages: [message("user", "hi"), message("assistant", "ho", { note: 1 })] })];
    const [saved] = await acceptChatHistory(received);
    expect(saved).toBe(received[0]);
    expect(saved?.messages).toBe(received[0]?.messages);
    expect(saved?.messages[1]).toBe(received[0]?.messages[1]);
  });

  // Every look at the clock finds a millisecond gone: a long history takes
  // several slices, and a timer of the page runs between them.
  it.each([
    ["a long history", [], 20_000],
    ["one whose last chat is refused", [chat({ messages: [message("system")] })], BAD_CHAT],
  ])("gives the page's thread back while it checks %s", async (_, tail, expected) => {
    let clock = 0;
    const now = vi.spyOn(performance, "now").mockImplementation(() => (clock += 1));
    try {
      let ticks = 0;
      const timer = setInterval(() => (ticks += 1), 0);
      const history = [...Array.from({ length: 20_000 }, (_, n) => chat({ id: `c${n}` })), ...tail];
      const result = await acceptChatHistory(history).then(
        (chats) => chats.length,
        (error: unknown) => (error instanceof Error ? error.message : error),
      );
      clearInterval(timer);
      expect(result).toBe(expected);
      expect(ticks).toBeGreaterThan(1);
    } finally {
      now.mockRestore();
    }
  });
});

describe("ChatStreamEvent", () => {
  const BAD = "Der Chat-Stream enthält ungültige Daten.";
  const event = () => ({ type: "done", model: "m", content: "", prompt_tokens: 3, completion_tokens: null });
  const cases: Case[] = [
    ["a done event", () => acceptChatStreamEvent(event()), ACCEPTED],
    ["an unknown type", () => acceptChatStreamEvent(withMember(event(), "type", "Token")), BAD],
    ["absent prompt_tokens", () => acceptChatStreamEvent(without(event(), "prompt_tokens")), BAD],
    ["a text completion_tokens", () => acceptChatStreamEvent(withMember(event(), "completion_tokens", "1")), BAD],
  ];
  it.each(cases)("%s", (_, run, expected) => expect(outcome(run)).toBe(expected));

  it("holds exactly the five members", () => {
    expect(Object.keys(acceptChatStreamEvent({ ...event(), id: 7 }))).toEqual([
      "type",
      "model",
      "content",
      "prompt_tokens",
      "completion_tokens",
    ]);
  });
});
