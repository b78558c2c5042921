import { describe, expect, it } from "vitest";
import type { ChatMessage } from "../../../src/api/records/chats";
import { chatMarkdown, chatSlug, chatTitle, splitLines, usageText } from "../../../src/views/chat/text";
import { LINEAR_GROWTH_LIMIT, growthOverTenfold, repeated } from "../../scaling";

const user = (content: string): ChatMessage => ({ role: "user", content });
const assistant = (content: string): ChatMessage => ({ role: "assistant", content });

describe("chat title", () => {
  const fiftyFour = "a".repeat(54);
  it.each([
    ["joins lines and runs of blanks", [user("  Hallo\n\n  Welt  ")], "Hallo Welt"],
    ["counts Unicode spaces as white space", [user("Hallo\u00a0\u2003Welt\u3000")], "Hallo Welt"],
    ["takes the first user turn, not a starter", [assistant("Willkommen"), user("Frage"), user("Zweite")], "Frage"],
    ["keeps 54 characters whole", [user(fiftyFour)], fiftyFour],
    [
      "cuts 55 characters to 51 and drops a blank before the dots",
      [user(`${"b".repeat(50)} ${"c".repeat(4)}`)],
      `${"b".repeat(50)}...`,
    ],
    ["cuts after 51 characters", [user("d".repeat(60))], `${"d".repeat(51)}...`],
    ['is "Neuer Chat" without a user turn', [assistant("Hallo")], "Neuer Chat"],
    ['is "Neuer Chat" for a blank user turn', [user(" \n\t ")], "Neuer Chat"],
  ])("%s", (_, messages, expected) => {
    expect(chatTitle(messages)).toBe(expected);
  });
});

describe("export file name", () => {
  it.each([
    ["Über uns?", "ber-uns"],
    ["Äöü", "chat"],
    ["a/b", "a-b"],
    ["", "chat"],
    ["v1.2_final-Version", "v1.2_final-Version"],
    ["--a  b--", "a-b"],
  ])("%j gives %j", (title, slug) => {
    expect(chatSlug(title)).toBe(slug);
  });

  it.each([
    ["a run of dashes before a letter", (size: number) => repeated("-", size, "a", "x")],
    ["a run of blanks and dashes at the end", (size: number) => repeated(" -", size, "a")],
  ])("costs time in proportion to the title for %s", (_, make) => {
    expect(growthOverTenfold(make, chatSlug, 50_000)).toBeLessThan(LINEAR_GROWTH_LIMIT);
  });
});

describe("chat as Markdown", () => {
  it("gives each turn its heading and ends in one line feed", () => {
    expect(chatMarkdown({ title: "T", messages: [user("a"), assistant("b ")] })).toBe(
      "# T\n\n## Du\n\na\n\n## Vantrel\n\nb\n",
    );
  });

  it("heads starter turns like answers and keeps inner blank lines", () => {
    expect(chatMarkdown({ title: "S", messages: [assistant("Start"), user("x\n\ny\n\n\n")] })).toBe(
      "# S\n\n## Vantrel\n\nStart\n\n## Du\n\nx\n\ny\n",
    );
  });

  it("is the title alone for a chat without turns", () => {
    expect(chatMarkdown({ title: "Leer", messages: [] })).toBe("# Leer\n");
  });
});

describe("context card lines", () => {
  it("splits at both line breaks, trims and drops empty lines", () => {
    expect(splitLines("  eins \r\n\r\n zwei\n \n\tdrei\t")).toEqual(["eins", "zwei", "drei"]);
    expect(splitLines("   ")).toEqual([]);
  });
});

describe("token line of a finished answer", () => {
  it.each([
    [{ prompt_tokens: 12, completion_tokens: 34 }, " · 12 Prompt / 34 Antwort-Tokens"],
    [{ prompt_tokens: 0, completion_tokens: 0 }, " · 0 Prompt / 0 Antwort-Tokens"],
    [{ prompt_tokens: 1e21, completion_tokens: 5 }, " · 1000000000000000000000 Prompt / 5 Antwort-Tokens"],
    [{ prompt_tokens: null, completion_tokens: 34 }, ""],
    [{ prompt_tokens: 12, completion_tokens: null }, ""],
  ])("%j", (counts, expected) => {
    expect(usageText(counts)).toBe(expected);
  });
});
