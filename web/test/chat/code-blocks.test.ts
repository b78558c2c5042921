import fc from "fast-check";
import { describe, expect, it } from "vitest";
import type { ChatDecorator } from "../../src/api/records/plugins";
import {
  COLOURED_CODE_LIMIT,
  cardTokens,
  colouredCode,
  decorationSettings,
  guessLanguage,
  highlightCode,
  splitCodeBlocks,
  type Piece,
  type Token,
} from "../../src/views/chat/code-blocks";
import { LINEAR_GROWTH_LIMIT, growthOverTenfold, repeated } from "../scaling";

const text = (content: string): Piece => ({ kind: "text", content });
const code = (content: string, language: string): Piece => ({ kind: "code", content, language });

describe("fence parsing", () => {
  it.each<[string, string, number, Piece[]]>([
    [
      "a labelled fence between texts",
      "Vorher\n```ts\nlet a = 1;\n```\nNachher",
      50,
      [text("Vorher\n"), code("let a = 1;", "TypeScript"), text("\nNachher")],
    ],
    ["only one final line break is removed, CRLF included", "```\r\nx\r\n\r\n```", 50, [code("x\r\n", "Code")]],
    [
      "a closing fence needs no line break; the rest of its line is text",
      "```py\nprint(1)``` danach",
      50,
      [code("print(1)", "Python"), text(" danach")],
    ],
    [
      "three backticks without a line break after the info string are no fence",
      "```ts let a```",
      50,
      [text("```ts let a```")],
    ],
    ["an unclosed fence stays text", "```js\nconst a = 1;", 50, [text("```js\nconst a = 1;")]],
    ["an empty fence is an empty code piece", "```\n```", 50, [code("", "Code")]],
    [
      "fences past the limit stay text",
      "```\na\n```\n```\nb\n```\n```\nc\n```",
      2,
      [code("a", "Code"), text("\n"), code("b", "Code"), text("\n```\nc\n```")],
    ],
    [
      "the code is as short as possible",
      "```\na\n``` x ```\nb\n```",
      50,
      [code("a", "Code"), text(" x "), code("b", "Code")],
    ],
    ["an empty text is one empty text piece", "", 50, [text("")]],
    ["a text without fences is one text piece", "nur Text", 50, [text("nur Text")]],
  ])("%s", (_, input, limit, pieces) => {
    expect(splitCodeBlocks(input, limit)).toEqual(pieces);
  });

  it("gives the same pieces when called again (no state left behind)", () => {
    // The limit stops the search with a fence found past the one used: the
    // next call must still start at the beginning.
    const input = "```\na\n```\n```\nb\n```";
    const pieces = [code("a", "Code"), text("\n```\nb\n```")];
    expect(splitCodeBlocks(input, 1)).toEqual(pieces);
    expect(splitCodeBlocks(input, 1)).toEqual(pieces);
  });
});

describe("language", () => {
  it.each([
    ["language-ts", "", "TypeScript"],
    ["Go", "", "Go"],
    ["c++", "", "C++"],
    ["zig", "", "ZIG"],
    ["  YML  ", "", "YAML"],
    ["cs", "", "C#"],
    ["constructor", "", "CONSTRUCTOR"],
    ["__proto__", "", "__PROTO__"],
    ["", "{ }", "JSON"],
    ["", "  [1, 2]\n", "JSON"],
    ["", "", "Code"],
  ])("info %j over %j is %j", (info, body, label) => {
    expect(guessLanguage(info, body)).toBe(label);
  });

  // Each row holds for its own test and for tests further down, so the order decides.
  it.each([
    ["JSON before Shell", '{"run": "git status"}', "JSON"],
    ["a shebang with sh", "#!/usr/bin/env bash\necho", "Shell"],
    ["sudo before a tool, after indentation", "x\n   sudo  dnf install vim", "Shell"],
    ["a tool needs white space after it", "npmx start", "Code"],
    ["a tool only at the start of a line", "echo git status", "Code"],
    ["Shell before Python", "git commit\nimport os", "Shell"],
    ["an import line is Python, not JavaScript", "import x from y", "Python"],
    ["self is Python", "return self", "Python"],
    ["def needs a name after it", "def 1", "Code"],
    ["Python before Rust", "use std;\nfrom os import path", "Python"],
    ["let mut is Rust", "let mut a = 1;", "Rust"],
    ["fn as a whole word", "fn main() {}", "Rust"],
    ["Rust before JavaScript", "const X: u8 = 1;\nuse a::b;", "Rust"],
    ["an arrow is JavaScript", "a.map(b => b)", "JavaScript"],
    ["words inside words do not count", "constant functionality", "Code"],
    ["a tag is HTML", '<div class="a">', "HTML"],
    ["JavaScript before HTML", "<p>let</p>", "JavaScript"],
    ["a lone less-than is no tag", "a < b > c", "Code"],
  ])("%s", (_, body, label) => {
    expect(guessLanguage("", body)).toBe(label);
  });
});

const tokens = (...pairs: [Token["kind"], string][]): Token[] => pairs.map(([kind, content]) => ({ kind, content }));

describe("token colouring", () => {
  it.each<[string, string, Token[]]>([
    [
      "numbers and plain neighbours",
      "x = 3.14;",
      tokens(["plain", "x"], ["plain", " = "], ["number", "3.14"], ["plain", ";"]),
    ],
    ["no number or word starts inside 0x1F", "return 0x1F", tokens(["keyword", "return"], ["plain", " 0x1F"])],
    ["keywords are compared lower-cased", "None", tokens(["keyword", "None"])],
    [
      "a colour starts a comment to the end of its line",
      "a: #fff;\nb",
      tokens(["plain", "a"], ["plain", ": "], ["comment", "#fff;"], ["plain", "\n"], ["plain", "b"]),
    ],
    ["a block comment spans lines", "/* a\nb */x", tokens(["comment", "/* a\nb */"], ["plain", "x"])],
    [
      "a line comment",
      "a // b\nc",
      tokens(["plain", "a"], ["plain", " "], ["comment", "// b"], ["plain", "\n"], ["plain", "c"]),
    ],
    [
      "strings with escapes, spanning lines",
      "'a\\'b' \"c\nd\" `e`",
      tokens(["string", "'a\\'b'"], ["plain", " "], ["string", '"c\nd"'], ["plain", " "], ["string", "`e`"]),
    ],
    ["a comment inside a string stays string", '"// no"', tokens(["string", '"// no"'])],
    ["an unclosed string is no match", "'ab", tokens(["plain", "'"], ["plain", "ab"])],
    [
      "an escaped line break ends no string",
      "'a\\\nb'",
      tokens(["plain", "'"], ["plain", "a"], ["plain", "\\\n"], ["plain", "b"], ["plain", "'"]),
    ],
    ["identifiers take _ and $", "_a$1 = $b", tokens(["plain", "_a$1"], ["plain", " = $"], ["plain", "b"])],
    [
      "markup in code is only text",
      "<script>alert(1)</script>",
      tokens(
        ["plain", "<"],
        ["plain", "script"],
        ["plain", ">"],
        ["plain", "alert"],
        ["plain", "("],
        ["number", "1"],
        ["plain", ")</"],
        ["plain", "script"],
        ["plain", ">"],
      ),
    ],
    ["an empty code has no tokens", "", []],
  ])("%s", (_, input, expected) => {
    const result = highlightCode(input);
    expect(result).toEqual(expected);
    expect(result.map((token) => token.content).join("")).toBe(input);
  });
});

// The token rule written as one expression: the plain statement of what the
// scanner must give, fine for short texts (it backtracks on long ones).
const TOKEN_RULE =
  /\/\*[\s\S]*?\*\/|\/\/[^\n]*|#[^\n]*|'(?:[^'\\]|\\[^\r\n])*'|"(?:[^"\\]|\\[^\r\n])*"|`(?:[^`\\]|\\[^\r\n])*`|\b\d+(?:\.\d+)?\b|\b[A-Za-z_$][A-Za-z0-9_$]*\b/g;

function tokensByRule(input: string): string[] {
  const pieces: string[] = [];
  let position = 0;
  for (const match of input.matchAll(TOKEN_RULE)) {
    if (match.index > position) pieces.push(input.slice(position, match.index));
    pieces.push(match[0]);
    position = match.index + match[0].length;
  }
  if (position < input.length) pieces.push(input.slice(position));
  return pieces;
}

describe("token colouring of any text", () => {
  const unit = fc.constantFrom(..."/*#'\"`\\\n\r 0123.ab_$Zé", "*/", "/*", "//", "\\\n");

  it("cuts every text where the token rule cuts it", () => {
    fc.assert(
      fc.property(fc.string({ unit, maxLength: 40 }), (input) => {
        expect(highlightCode(input).map((token) => token.content)).toEqual(tokensByRule(input));
      }),
      { numRuns: 3000 },
    );
  });
});

describe("text that costs time in proportion to its length", { timeout: 60_000 }, () => {
  const SIZE = 50_000;

  it.each<[string, (size: number) => string]>([
    ["unclosed block comments", (size) => repeated("/* ", size)],
    ["a block comment closed only at the very end", (size) => repeated("/* ", size, "", "*/")],
    ["unclosed strings of escaped quotes", (size) => repeated("\\'\\\"\\`", size, "'\"`")],
    ["strings cut by escaped line breaks", (size) => repeated("'a\\\n", size)],
    ["a run of dollars after a word", (size) => repeated("$", size, "a")],
    ["a run of digits ending in a letter", (size) => repeated("1", size, "", "a")],
    ["numbers with fractions glued to words", (size) => repeated("1.2a", size)],
    ["a long word", (size) => repeated("a", size)],
    ["line comments without line breaks", (size) => repeated("// #", size)],
  ])("colours %s", (_, make) => {
    expect(growthOverTenfold(make, highlightCode, SIZE)).toBeLessThan(LINEAR_GROWTH_LIMIT);
  });

  it.each<[string, (size: number) => string]>([
    ["unclosed tags", (size) => repeated("<a", size)],
    ["a shebang line without its shell", (size) => repeated("s", size, "#!")],
    ["an opening brace before blanks", (size) => repeated(" ", size, "{", "x")],
  ])("labels %s", (_, make) => {
    expect(growthOverTenfold(make, (code) => guessLanguage("", code), SIZE)).toBeLessThan(LINEAR_GROWTH_LIMIT);
  });

  it.each<[string, (size: number) => string]>([
    ["an unclosed fence", (size) => repeated("``x", size, "```\n")],
    ["runs of backticks", (size) => repeated("````\n", size)],
    ["many fences", (size) => repeated("```\na\n```", size)],
  ])("splits %s", (_, make) => {
    expect(growthOverTenfold(make, (text) => splitCodeBlocks(text, 50), SIZE)).toBeLessThan(LINEAR_GROWTH_LIMIT);
  });
});

describe("what a code card colours", () => {
  it.each<[string, string, boolean]>([
    ["short code", "let a = 1;", true],
    ["a short single line", repeated("a+", 1_000), true],
    ["many short lines up to the limit", repeated("x = 12;\n", COLOURED_CODE_LIMIT), true],
    ["many short lines past the limit", repeated("x = 12;\n", COLOURED_CODE_LIMIT, "", "y"), false],
    ["one long line", repeated("a+", 5_000), false],
    ["a few long lines", repeated(`${"a+".repeat(300)}\n`, 10_000), false],
  ])("%s", (_, input, coloured) => {
    expect(colouredCode(input)).toBe(coloured);
    expect(
      cardTokens(input)
        ?.map((token) => token.content)
        .join(""),
    ).toBe(coloured ? input : undefined);
  });
});

// What the cards of one fenced answer make: one element per token of a
// coloured card, one text for an uncoloured one.
function cardElements(answer: string): number {
  let elements = 0;
  for (const piece of splitCodeBlocks(answer, 50)) {
    if (piece.kind === "code") elements += cardTokens(piece.content)?.length ?? 1;
  }
  return elements;
}

describe("code cards of any size", { timeout: 120_000 }, () => {
  const fenced =
    (unit: string, before = "", after = "") =>
    (size: number) =>
      repeated(unit, size, `\`\`\`\n${before}`, `${after}\n\`\`\``);

  it.each<[string, (size: number) => string, number]>([
    ["unclosed tags", fenced("<a"), 100_000],
    ["unclosed block comments", fenced("/* "), 200_000],
    ["a block comment closed only at the very end", fenced("/* ", "", "*/"), 200_000],
    ["unclosed strings of escaped quotes", fenced("\\'\\\"\\`", "'\"`"), 200_000],
    ["strings cut by escaped line breaks", fenced("'a\\\n"), 200_000],
    ["a run of dollars after a word", fenced("$", "a"), 200_000],
    ["numbers with fractions glued to words", fenced("1.2a"), 200_000],
    ["line comments without line breaks", fenced("// #"), 200_000],
    ["short lines", fenced("x = 1;\n"), 200_000],
  ])("build few elements and take linear time from %s", (_, make, size) => {
    for (const answer of [make(size), make(size * 10)]) {
      expect(cardElements(answer)).toBeLessThanOrEqual(COLOURED_CODE_LIMIT);
    }
    expect(growthOverTenfold(make, cardElements, size)).toBeLessThan(LINEAR_GROWTH_LIMIT);
  });
});

const decorator = (overrides: Partial<ChatDecorator>): ChatDecorator => ({
  plugin: "code",
  schema_version: 1,
  kind: "code-block",
  max_blocks: 10,
  show_language: false,
  copy_button: false,
  ...overrides,
});

describe("decoration settings", () => {
  it.each([
    ["none without a decorator", [], null],
    [
      "one decorator as it stands",
      [decorator({ max_blocks: 4, show_language: true })],
      {
        blockLimit: 4,
        showLanguage: true,
        copyButton: false,
      },
    ],
    [
      "the smallest limit, and any flag of any decorator",
      [decorator({ max_blocks: 7, copy_button: true }), decorator({ max_blocks: 2, show_language: true })],
      { blockLimit: 2, showLanguage: true, copyButton: true },
    ],
  ])("%s", (_, decorators, expected) => {
    expect(decorationSettings(decorators)).toEqual(expected);
  });
});
