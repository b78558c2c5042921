/**
 * Fenced code in a chat turn, from data alone: splitting a text into text
 * and code pieces, naming a piece's language and cutting code into coloured
 * tokens. The chat's decoration builds its cards from these.
 */
import type { ChatDecorator } from "../../api";

export type Piece = { kind: "text"; content: string } | { kind: "code"; content: string; language: string };

export type TokenKind = "comment" | "string" | "number" | "keyword" | "plain";

export interface Token {
  kind: TokenKind;
  content: string;
}

export interface DecorationSettings {
  /** The most code cards a turn gets; fences after them stay text. */
  blockLimit: number;
  showLanguage: boolean;
  copyButton: boolean;
}

/** The settings of the loaded "code-block" decorators, or null while there is none. */
export function decorationSettings(decorators: readonly ChatDecorator[]): DecorationSettings | null {
  const blocks = decorators.filter((decorator) => decorator.kind === "code-block");
  if (blocks.length === 0) return null;
  return {
    blockLimit: Math.min(...blocks.map((decorator) => decorator.max_blocks)),
    showLanguage: blocks.some((decorator) => decorator.show_language),
    copyButton: blocks.some((decorator) => decorator.copy_button),
  };
}

export const FENCE = "```";

// Three backticks, an info string on their line, a line break, the code (as
// little as possible) and three backticks, which need no line break before them.
const FENCE_PATTERN = /```([^\n`]*)\r?\n([\s\S]*?)```/g;

/** The text's pieces in order; at most `limit` code pieces, later fences stay text. */
export function splitCodeBlocks(text: string, limit: number): Piece[] {
  const pieces: Piece[] = [];
  let position = 0;
  let codePieces = 0;
  FENCE_PATTERN.lastIndex = 0;
  for (let fence = FENCE_PATTERN.exec(text); fence !== null && codePieces < limit; fence = FENCE_PATTERN.exec(text)) {
    if (fence.index > position) pieces.push({ kind: "text", content: text.slice(position, fence.index) });
    const code = (fence[2] ?? "").replace(/\r?\n$/, "");
    pieces.push({ kind: "code", content: code, language: guessLanguage(fence[1] ?? "", code) });
    codePieces += 1;
    position = fence.index + fence[0].length;
  }
  if (position < text.length) pieces.push({ kind: "text", content: text.slice(position) });
  if (pieces.length === 0) pieces.push({ kind: "text", content: text });
  return pieces;
}

/** A fence found in a streamed text, by offsets into the whole text. */
export interface StreamedFence {
  start: number;
  /** Where its info string ends (the line feed after it). */
  infoEnd: number;
  /** Where its closing backticks begin. */
  closeStart: number;
  end: number;
}

/**
 * Finds the fences of a text as it arrives, piece by piece, exactly where
 * `splitCodeBlocks` finds them in the whole text: a fence that has closed
 * in the text so far is the one the whole text has there. Each character is
 * looked at a bounded number of times, and only the last two are kept.
 */
export class FenceFinder {
  private state: "opening" | "info" | "code" = "opening";
  /** Where the search goes on. */
  private scan = 0;
  private start = 0;
  private infoEnd = 0;
  private length = 0;
  private lastTwo = "";

  /** Adds the next piece of the text; returns the fences it closed, in order. */
  push(text: string): StreamedFence[] {
    const region = this.lastTwo + text;
    const regionStart = this.length - this.lastTwo.length;
    this.length += text.length;
    this.lastTwo = region.slice(-2);
    const found: StreamedFence[] = [];
    for (;;) {
      const from = this.scan - regionStart;
      if (this.state === "info") {
        // The info string runs to a line feed; a backtick before it means no fence starts here.
        let at = from;
        while (at < region.length && region[at] !== "\n" && region[at] !== "`") at += 1;
        if (at === region.length) {
          this.scan = this.length;
          return found;
        }
        if (region[at] === "`") {
          // No three backticks can start before this one's two predecessors.
          this.scan = Math.max(this.start + 1, regionStart + at - 2);
          this.state = "opening";
        } else {
          this.infoEnd = regionStart + at;
          this.scan = this.infoEnd + 1;
          this.state = "code";
        }
        continue;
      }
      const at = region.indexOf(FENCE, from);
      if (at === -1) {
        this.scan = Math.max(this.scan, this.length - 2);
        return found;
      }
      if (this.state === "opening") {
        this.start = regionStart + at;
        this.scan = this.start + 3;
        this.state = "info";
      } else {
        const closeStart = regionStart + at;
        found.push({ start: this.start, infoEnd: this.infoEnd, closeStart, end: closeStart + 3 });
        this.scan = closeStart + 3;
        this.state = "opening";
      }
    }
  }
}

/** The code piece of a fence's text, as `splitCodeBlocks` makes it. */
export function fencePiece(fenceText: string, infoLength: number): Piece & { kind: "code" } {
  const code = fenceText.slice(3 + infoLength + 1, fenceText.length - 3).replace(/\r?\n$/, "");
  return { kind: "code", content: code, language: guessLanguage(fenceText.slice(3, 3 + infoLength), code) };
}

const LANGUAGE_LABELS: Readonly<Record<string, string>> = {
  bash: "Bash",
  c: "C",
  cpp: "C++",
  csharp: "C#",
  cs: "C#",
  css: "CSS",
  go: "Go",
  html: "HTML",
  toml: "TOML",
  ts: "TypeScript",
  tsx: "TSX",
  java: "Java",
  javascript: "JavaScript",
  js: "JavaScript",
  json: "JSON",
  jsx: "JSX",
  kotlin: "Kotlin",
  kt: "Kotlin",
  markdown: "Markdown",
  md: "Markdown",
  php: "PHP",
  typescript: "TypeScript",
  python: "Python",
  py: "Python",
  rust: "Rust",
  rs: "Rust",
  shell: "Shell",
  sh: "Shell",
  sql: "SQL",
  swift: "Swift",
  xml: "XML",
  yaml: "YAML",
  yml: "YAML",
};

/**
 * A "<" and a letter, with a ">" anywhere after them. Looked for from the first
 * such opening alone: trying every "<" would make a run of unclosed ones quadratic.
 */
function hasTag(code: string): boolean {
  const open = code.search(/<[A-Za-z]/);
  return open !== -1 && code.includes(">", open + 2);
}

// Tried in this order on unlabelled code; the first that holds names it.
const LANGUAGE_TESTS: readonly (readonly [string, (code: string) => boolean])[] = [
  ["JSON", (code) => /^\s*[[{]/.test(code) && /[}\]]\s*$/.test(code)],
  ["Shell", (code) => /^[^\S\n]*(?:#![^\n]*sh|(?:sudo[^\S\n]+)?(?:dnf|systemctl|git|npm)\s)/m.test(code)],
  ["Python", (code) => /\b(?:def|import|from)\s+[A-Za-z_]|\bself\b/.test(code)],
  ["Rust", (code) => /\b(?:fn|impl|use|let mut)\b/.test(code)],
  ["JavaScript", (code) => /\b(?:const|let|function|interface)\b|=>/.test(code)],
  ["HTML", hasTag],
];

/** The label of a fence: from its info string, else guessed from the code. */
export function guessLanguage(info: string, code: string): string {
  const name = info
    .trim()
    .toLowerCase()
    .replace(/^language-/, "");
  // Own keys only: a fence named after an inherited member ("constructor") is just an unknown name.
  if (name !== "") return Object.hasOwn(LANGUAGE_LABELS, name) ? (LANGUAGE_LABELS[name] as string) : name.toUpperCase();
  return LANGUAGE_TESTS.find(([, holds]) => holds(code))?.[0] ?? "Code";
}

const KEYWORDS: ReadonlySet<string> = new Set([
  "as",
  "async",
  "await",
  "break",
  "case",
  "catch",
  "class",
  "const",
  "continue",
  "def",
  "do",
  "else",
  "enum",
  "export",
  "extends",
  "false",
  "finally",
  "fn",
  "for",
  "from",
  "function",
  "if",
  "impl",
  "import",
  "in",
  "interface",
  "let",
  "match",
  "mod",
  "new",
  "none",
  "null",
  "package",
  "private",
  "protected",
  "public",
  "raise",
  "return",
  "self",
  "static",
  "struct",
  "super",
  "switch",
  "this",
  "throw",
  "trait",
  "true",
  "try",
  "type",
  "typeof",
  "use",
  "var",
  "void",
  "while",
  "with",
  "yield",
]);

// A long word is no keyword: it is not lower-cased to find that out.
const LONGEST_KEYWORD = Math.max(...[...KEYWORDS].map((word) => word.length));

// The code is scanned once from left to right. At each point the first of
// these that matches there wins: block comment, line comments, strings,
// numbers, words. An opener that finds no end is remembered per kind, so an
// unclosed comment or string is never searched again: the cost stays linear.

function isWordChar(code: number): boolean {
  return (
    (code >= 48 && code <= 57) || (code >= 65 && code <= 90) || (code >= 97 && code <= 122) || code === 95 // _
  );
}

function isDigit(code: number): boolean {
  return code >= 48 && code <= 57;
}

function isIdentifierStart(code: number): boolean {
  return (code >= 65 && code <= 90) || (code >= 97 && code <= 122) || code === 95 || code === 36; // _ $
}

function isIdentifierChar(code: number): boolean {
  return isWordChar(code) || code === 36;
}

const QUOTES = "'\"`";

/** A word boundary before `index`: a word character on exactly one side. */
function boundaryAt(text: string, index: number): boolean {
  const before = index > 0 && isWordChar(text.charCodeAt(index - 1));
  const after = index < text.length && isWordChar(text.charCodeAt(index));
  return before !== after;
}

class TokenScanner {
  /** Block comments opened at or after this index find no end. */
  private commentsUnclosedFrom = Number.POSITIVE_INFINITY;
  /** Per quote: the last string found unclosed, from its opening to where it failed. */
  private readonly stringsFailed = new Map<string, { from: number; to: number }>();

  constructor(private readonly code: string) {}

  /** The end of the token that starts at `index`, or -1 when none does. */
  matchAt(index: number): number {
    const code = this.code;
    const first = code[index];
    if (first === "/" && code[index + 1] === "*") return this.blockComment(index);
    if ((first === "/" && code[index + 1] === "/") || first === "#") {
      const end = code.indexOf("\n", index);
      return end === -1 ? code.length : end;
    }
    if (first !== undefined && QUOTES.includes(first)) return this.quoted(index, first);
    const unit = code.charCodeAt(index);
    if (isDigit(unit)) return boundaryAt(code, index) ? this.number(index) : -1;
    if (isIdentifierStart(unit) && boundaryAt(code, index)) return this.identifier(index);
    return -1;
  }

  private blockComment(index: number): number {
    if (index + 2 >= this.commentsUnclosedFrom) return -1;
    const close = this.code.indexOf("*/", index + 2);
    if (close === -1) {
      this.commentsUnclosedFrom = Math.min(this.commentsUnclosedFrom, index + 2);
      return -1;
    }
    return close + 2;
  }

  // The opening quote, then characters other than it and the backslash, or a
  // backslash with any character but a line break, then the same quote.
  private quoted(index: number, quote: string): number {
    // A quote inside a string of its kind that failed is an escaped
    // character there and fails the same way. Holding the string's start as
    // well keeps this true when the code is scanned out of order (by ranges).
    const failed = this.stringsFailed.get(quote);
    if (failed !== undefined && index >= failed.from && index < failed.to) return -1;
    const code = this.code;
    let at = index + 1;
    while (at < code.length) {
      const char = code[at];
      if (char === quote) return at + 1;
      if (char === "\\") {
        const next = code[at + 1];
        if (next === undefined || next === "\n" || next === "\r") break;
        at += 2;
      } else {
        at += 1;
      }
    }
    this.stringsFailed.set(quote, { from: index, to: Math.min(at, code.length) });
    return -1;
  }

  // Digits, optionally "." and digits, ending at a word boundary; without the
  // fraction when only that gives a boundary.
  private number(index: number): number {
    const code = this.code;
    let end = index;
    while (isDigit(code.charCodeAt(end))) end += 1;
    if (code[end] === "." && isDigit(code.charCodeAt(end + 1))) {
      let fraction = end + 1;
      while (isDigit(code.charCodeAt(fraction))) fraction += 1;
      if (!isWordChar(code.charCodeAt(fraction))) return fraction;
      return end;
    }
    return isWordChar(code.charCodeAt(end)) ? -1 : end;
  }

  // The longest run of identifier characters that still ends at a word boundary.
  private identifier(index: number): number {
    const code = this.code;
    let end = index + 1;
    while (end < code.length && isIdentifierChar(code.charCodeAt(end))) end += 1;
    for (; end > index; end -= 1) if (boundaryAt(code, end)) return end;
    return -1;
  }
}

/** The kind of the match from `from` to `to`; a long match is never copied to find it. */
function tokenKind(code: string, from: number, to: number): TokenKind {
  const first = code[from];
  if (first === "#" || (first === "/" && (code[from + 1] === "/" || code[from + 1] === "*"))) return "comment";
  if (first === "'" || first === '"' || first === "`") return "string";
  if (first !== undefined && first >= "0" && first <= "9") return "number";
  return to - from <= LONGEST_KEYWORD && KEYWORDS.has(code.slice(from, to).toLowerCase()) ? "keyword" : "plain";
}

/**
 * A card is coloured by ranges of whole lines, each when it comes near the
 * view: every token is one element of the page and can be a single
 * character, so a card costs elements in proportion to the lines seen, not
 * to its length. A range ends after this many lines or once it holds this
 * many characters, whichever comes first.
 */
export const RANGE_LINES = 40;
export const RANGE_CHARACTERS = 4096;
/**
 * The longest line that is coloured: far beyond real code, minified lines
 * included. A longer line is one plain text in a range of its own.
 */
export const COLOURED_LINE_LIMIT = 50_000;

export interface CodeRange {
  start: number;
  end: number;
  lines: number;
  /** False for a line past the limit: it stays one plain text. */
  coloured: boolean;
}

/** The code's ranges in order, covering it without gaps (none for empty code). */
export function codeRanges(code: string): CodeRange[] {
  const ranges: CodeRange[] = [];
  let start = 0;
  let lines = 0;
  const close = (end: number, coloured: boolean) => {
    if (end > start) ranges.push({ start, end, lines, coloured });
    start = end;
    lines = 0;
  };
  for (let lineStart = 0; lineStart < code.length;) {
    const feed = code.indexOf("\n", lineStart);
    const lineEnd = feed === -1 ? code.length : feed + 1;
    if (lineEnd - lineStart > COLOURED_LINE_LIMIT) {
      close(lineStart, true);
      lines = 1;
      close(lineEnd, false);
    } else {
      lines += 1;
      if (lines >= RANGE_LINES || lineEnd - start >= RANGE_CHARACTERS) close(lineEnd, true);
    }
    lineStart = lineEnd;
  }
  close(code.length, true);
  return ranges;
}

interface Match {
  from: number;
  to: number;
}

/**
 * The tokens of a code's ranges, in any order. A token that runs over the
 * end of a range (a comment or string across lines) is cut there and goes on
 * in the next range with the same kind. Finding what runs into a range needs
 * the code scanned up to it once; that scan is shared by all ranges and
 * makes no tokens, so colouring the last range of a long card first costs
 * one pass over the code, not its tokens.
 */
export class RangeTokens {
  readonly ranges: readonly CodeRange[];
  private readonly scanner: TokenScanner;
  /** Per range scanned up to: the match running into its start, or null. */
  private readonly covering: (Match | null)[] = [];
  private scanned = 0;
  private lastMatch: Match | null = null;

  constructor(private readonly code: string) {
    this.ranges = codeRanges(code);
    this.scanner = new TokenScanner(code);
  }

  /** The tokens of range `index`; together with the other ranges' they give back the code. */
  tokens(index: number): Token[] {
    const range = this.ranges[index];
    if (range === undefined) return [];
    const code = this.code;
    const { start, end } = range;
    if (!range.coloured) return [{ kind: "plain", content: code.slice(start, end) }];
    const tokens: Token[] = [];
    const push = (kind: TokenKind, from: number, to: number) => {
      if (to > from) tokens.push({ kind, content: code.slice(from, to) });
    };
    const cover = this.coveringAt(index);
    let position = start;
    if (cover !== null) {
      position = Math.min(cover.to, end);
      push(tokenKind(code, cover.from, cover.to), start, position);
    }
    for (let at = position; at < end;) {
      const to = this.scanner.matchAt(at);
      if (to === -1) {
        at += 1;
        continue;
      }
      push("plain", position, at);
      push(tokenKind(code, at, to), at, Math.min(to, end));
      position = to;
      at = to;
    }
    push("plain", position, end);
    return tokens;
  }

  private coveringAt(index: number): Match | null {
    while (this.covering.length <= index) {
      const start = (this.ranges[this.covering.length] as CodeRange).start;
      while (this.scanned < start) {
        const to = this.scanner.matchAt(this.scanned);
        if (to === -1) {
          this.scanned += 1;
        } else {
          this.lastMatch = { from: this.scanned, to };
          this.scanned = to;
        }
      }
      const last = this.lastMatch;
      this.covering.push(last !== null && last.from < start && last.to > start ? last : null);
    }
    return this.covering[index] ?? null;
  }
}

/** The code as tokens that together give back the code unchanged. */
export function highlightCode(code: string): Token[] {
  const tokens: Token[] = [];
  const scanner = new TokenScanner(code);
  let position = 0;
  for (let index = 0; index < code.length;) {
    const end = scanner.matchAt(index);
    if (end === -1) {
      index += 1;
      continue;
    }
    if (index > position) tokens.push({ kind: "plain", content: code.slice(position, index) });
    tokens.push({ kind: tokenKind(code, index, end), content: code.slice(index, end) });
    position = end;
    index = end;
  }
  if (position < code.length) tokens.push({ kind: "plain", content: code.slice(position) });
  return tokens;
}
