import { describe, expect, it } from "vitest";
import type { ChatDecorator } from "../../src/api/records-service";
import {
  decorationSettings,
  guessLanguage,
  highlightCode,
  splitCodeBlocks,
  type Piece,
  type Token,
} from "../../src/views/chat/code-blocks";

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
    const input = "```\na\n```";
    expect(splitCodeBlocks(input, 1)).toEqual(splitCodeBlocks(input, 1));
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
