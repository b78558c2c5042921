import fc from "fast-check";
import { describe, expect, it } from "vitest";
import type { ChatDecorator } from "../../../src/api/records/plugins";
import {
  COLOURED_LINE_LIMIT,
  FenceFinder,
  RANGE_CHARACTERS,
  RANGE_LINES,
  RangeTokens,
  codeRanges,
  decorationSettings,
  fencePiece,
  guessLanguage,
  highlightCode,
  splitCodeBlocks,
  type Piece,
  type Token,
} from "../../../src/views/chat/code-blocks";
import { LINEAR_GROWTH_LIMIT, growthOverTenfold, repeated } from "../../scaling";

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

// The whole code's tokens cut where the ranges end: what colouring range by
// range must give, whatever order the ranges are coloured in.
function tokensCutAtRanges(code: string, ends: readonly number[]): Token[][] {
  const perRange: Token[][] = ends.map(() => []);
  let position = 0;
  let range = 0;
  for (const token of highlightCode(code)) {
    const tokenEnd = position + token.content.length;
    while (position < tokenEnd) {
      const cut = Math.min(tokenEnd, ends[range] as number);
      (perRange[range] as Token[]).push({ kind: token.kind, content: code.slice(position, cut) });
      position = cut;
      if (position === ends[range]) range += 1;
    }
  }
  return perRange;
}

// Colours the ranges from the last to the first, then every other one, as
// scrolling to the end of a card and back would.
function tokensByRange(code: string): { ends: number[]; tokens: Token[][] } {
  const ranges = new RangeTokens(code);
  const count = ranges.ranges.length;
  const order = [...Array.from({ length: count }, (_, index) => count - 1 - index)];
  const tokens: Token[][] = [];
  for (const index of order) tokens[index] = ranges.tokens(index);
  // Asked again, a range gives the same tokens.
  for (let index = 0; index < count; index += 2) expect(ranges.tokens(index)).toEqual(tokens[index]);
  return { ends: ranges.ranges.map((range) => range.end), tokens };
}

describe("colouring by ranges of lines", () => {
  const lines = (count: number, line: string) => Array.from({ length: count }, () => line).join("\n");

  it.each<[string, string]>([
    ["short code", "let a = 1;"],
    ["many short lines", lines(200, "x = 12; // c")],
    ["a block comment across ranges", `a\n/*${lines(100, " * Zeile")}*/ b`],
    ["a string across ranges", `const s = \`${lines(90, "t")}\`;\nlet x = 'y';`],
    ["an unclosed string and comment", `x\n${lines(100, "'a \"b")}\n/* offen`],
    ["five lines of minified JSON", lines(5, `{"k":[1,2.5,"v",true,null],"n":{"a":"b"}}`.repeat(25))],
    ["a line past the limit between short ones", `a = 1;\n${"x+".repeat(COLOURED_LINE_LIMIT)}\nb = "2";`],
    ["a string opened before a line past the limit", `'${"y".repeat(COLOURED_LINE_LIMIT + 1)}\n' + 1`],
  ])("%s: every range gives the code's own tokens, cut at its end", (_, code) => {
    const { ends, tokens } = tokensByRange(code);
    const expected = tokensCutAtRanges(code, ends);
    for (const [index, range] of new RangeTokens(code).ranges.entries()) {
      // A line past the limit is one plain text.
      if (!range.coloured) expected[index] = [{ kind: "plain", content: code.slice(range.start, range.end) }];
    }
    expect(tokens).toEqual(expected);
  });

  it("gives the code's own tokens for any text", () => {
    const unit = fc.constantFrom("/*", "*/", "//", "#", "'", '"', "`", "\\", "\n", "\n", "\n", "a", "1", ".", " ", "$");
    fc.assert(
      fc.property(
        fc.array(unit, { maxLength: 600 }).map((units) => units.join("")),
        (code) => {
          const { ends, tokens } = tokensByRange(code);
          expect(tokens).toEqual(tokensCutAtRanges(code, ends));
        },
      ),
      { numRuns: 300 },
    );
  });

  it.each<[string, string]>([
    ["short lines", lines(1000, "x = 1;")],
    ["lines of a few thousand characters", lines(20, "a+".repeat(2500))],
    ["one line past the limit", "a+".repeat(COLOURED_LINE_LIMIT)],
    ["empty code", ""],
  ])("%s: ranges cover the code in whole lines, each bounded", (_, code) => {
    const ranges = codeRanges(code);
    let position = 0;
    for (const range of ranges) {
      expect(range.start).toBe(position);
      const text = code.slice(range.start, range.end);
      expect(text.split("\n").filter((_, index, all) => index < all.length - 1 || all[index] !== "").length).toBe(
        range.lines,
      );
      if (range.end < code.length) expect(code[range.end - 1]).toBe("\n");
      if (range.coloured) {
        expect(range.lines).toBeLessThanOrEqual(RANGE_LINES);
        // A range closes at the end of the line that takes it past its characters.
        expect(
          range.lines === 1 || text.length - text.slice(0, -1).lastIndexOf("\n") - 1 + RANGE_CHARACTERS >= text.length,
        ).toBe(true);
        expect(text.split("\n").every((line) => line.length <= COLOURED_LINE_LIMIT)).toBe(true);
      } else {
        expect(range.lines).toBe(1);
        expect(text.replace(/\n$/, "").length).toBeGreaterThan(COLOURED_LINE_LIMIT);
      }
      position = range.end;
    }
    expect(position).toBe(code.length);
  });
});

describe("code cards of any size", { timeout: 120_000 }, () => {
  const fenced =
    (unit: string, before = "", after = "") =>
    (size: number) =>
      repeated(unit, size, before, after);

  // The last range is what an answer's end shows first: its tokens are few,
  // and finding them takes time in proportion to the code before it.
  it.each<[string, (size: number) => string, number]>([
    ["unclosed block comments", fenced("/* \n"), 200_000],
    ["a block comment closed only at the very end", fenced("/* \n", "", "*/"), 200_000],
    ["unclosed strings of escaped quotes", fenced("\\'\\\"\\`\n", "'\"`"), 200_000],
    ["strings cut by escaped line breaks", fenced("'a\\\n"), 200_000],
    ["unclosed strings over lines", fenced("'a\n"), 200_000],
    ["numbers with fractions glued to words", fenced("1.2a\n"), 200_000],
    ["short lines", fenced("x = 1;\n"), 200_000],
    ["unclosed tags on one long line", fenced("<a"), 200_000],
  ])("colour the last range of %s with few elements in linear time", (_, make, size) => {
    const lastRange = (code: string) => {
      const ranges = new RangeTokens(code);
      return ranges.tokens(ranges.ranges.length - 1);
    };
    for (const code of [make(size), make(size * 10)]) {
      expect(lastRange(code).length).toBeLessThanOrEqual(RANGE_CHARACTERS + COLOURED_LINE_LIMIT);
    }
    expect(growthOverTenfold(make, lastRange, size)).toBeLessThan(LINEAR_GROWTH_LIMIT);
  });
});

// The fences splitCodeBlocks finds in the whole text, as offsets.
function fencesOf(text: string): { start: number; end: number; code: string; language: string }[] {
  const found: { start: number; end: number; code: string; language: string }[] = [];
  let position = 0;
  for (const piece of splitCodeBlocks(text, Number.MAX_SAFE_INTEGER)) {
    const start = position;
    if (piece.kind === "code") {
      const end = text.indexOf("```", text.indexOf("\n", start + 3) + 1) + 3;
      found.push({ start, end, code: piece.content, language: piece.language });
      position = end;
    } else {
      position += piece.content.length;
    }
  }
  return found;
}

function streamedFences(text: string, cuts: readonly number[]) {
  const finder = new FenceFinder();
  const found: { start: number; end: number; code: string; language: string }[] = [];
  const points = [...new Set([0, ...cuts.map((cut) => cut % (text.length + 1)), text.length])].sort((a, b) => a - b);
  for (let index = 1; index < points.length; index += 1) {
    for (const fence of finder.push(text.slice(points[index - 1], points[index]))) {
      const piece = fencePiece(text.slice(fence.start, fence.end), fence.infoEnd - fence.start - 3);
      found.push({ start: fence.start, end: fence.end, code: piece.content, language: piece.language });
    }
  }
  return found;
}

describe("fences of a streamed text", () => {
  it.each<[string, string]>([
    ["fences between texts", "Vorher\n```ts\nlet a = 1;\n```\nMitte ```\n{ }\n```Ende"],
    ["runs of backticks", "````\n````\n`````\n```"],
    ["an info string cut by a backtick", "```a`b\n```\nx\n```"],
    ["CRLF after the info string and the code", "```py\r\nprint(1)\r\n```"],
    ["an unclosed fence", "```\nnie zu"],
  ])("%s: found in any pieces where the whole text has them", (_, text) => {
    const whole = fencesOf(text);
    for (let cut = 1; cut < text.length; cut += 1) expect(streamedFences(text, [cut, cut + 3])).toEqual(whole);
    expect(
      streamedFences(
        text,
        [...text].map((_, index) => index),
      ),
    ).toEqual(whole);
  });

  it("finds the fences of any text in any pieces", () => {
    const unit = fc.constantFrom("`", "```", "````", "\n", "\r\n", "a", " ", "ts");
    fc.assert(
      fc.property(
        fc.array(unit, { maxLength: 80 }).map((units) => units.join("")),
        fc.array(fc.nat(), { maxLength: 12 }),
        (text, cuts) => {
          expect(streamedFences(text, cuts)).toEqual(fencesOf(text));
        },
      ),
      { numRuns: 2000 },
    );
  });

  it.each<[string, (size: number) => string]>([
    ["an unclosed fence", (size) => repeated("``x", size, "```\n")],
    ["an unclosed info string", (size) => repeated("x", size, "```")],
    ["runs of backticks", (size) => repeated("````\n", size)],
    ["many fences", (size) => repeated("```\na\n```", size)],
  ])("takes time in proportion to %s, pushed in small pieces", (_, make) => {
    const push = (text: string) => {
      const finder = new FenceFinder();
      for (let at = 0; at < text.length; at += 4096) finder.push(text.slice(at, at + 4096));
    };
    expect(growthOverTenfold(make, push, 50_000)).toBeLessThan(LINEAR_GROWTH_LIMIT);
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
