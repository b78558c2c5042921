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
  /** Per quote: strings opened before this index find no end. */
  private readonly stringsFailBefore = new Map<string, number>();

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
      this.commentsUnclosedFrom = index + 2;
      return -1;
    }
    return close + 2;
  }

  // The opening quote, then characters other than it and the backslash, or a
  // backslash with any character but a line break, then the same quote.
  private quoted(index: number, quote: string): number {
    // A quote before the point where an earlier one of its kind failed sits
    // inside that string as an escaped character and fails the same way.
    if (index < (this.stringsFailBefore.get(quote) ?? -1)) return -1;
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
    this.stringsFailBefore.set(quote, Math.min(at, code.length));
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

function tokenKind(match: string): TokenKind {
  const first = match[0];
  if (first === "#" || match.startsWith("//") || match.startsWith("/*")) return "comment";
  if (first === "'" || first === '"' || first === "`") return "string";
  if (first !== undefined && first >= "0" && first <= "9") return "number";
  return match.length <= LONGEST_KEYWORD && KEYWORDS.has(match.toLowerCase()) ? "keyword" : "plain";
}

/**
 * Which code a card colours. Each token becomes one element of the page and
 * can be a single character, so the code is coloured only while it has few
 * characters per line as well as few in all: a card's elements then stay a
 * fixed multiple of its height, and the lazy colouring (only cards near the
 * view) keeps the page's elements a fixed multiple of what is seen. Longer
 * code, or one long line, is shown as one plain text.
 */
export const COLOURED_CODE_LIMIT = 20_000;
const COLOURED_FREE_CHARACTERS = 1_000;
const COLOURED_CHARACTERS_PER_LINE = 200;

export function colouredCode(code: string): boolean {
  if (code.length > COLOURED_CODE_LIMIT) return false;
  if (code.length <= COLOURED_FREE_CHARACTERS) return true;
  let lines = 1;
  for (let at = code.indexOf("\n"); at !== -1; at = code.indexOf("\n", at + 1)) lines += 1;
  return code.length <= COLOURED_FREE_CHARACTERS + COLOURED_CHARACTERS_PER_LINE * lines;
}

/** The tokens a code card shows, or null when it shows its code uncoloured. */
export function cardTokens(code: string): Token[] | null {
  return colouredCode(code) ? highlightCode(code) : null;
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
    const match = code.slice(index, end);
    tokens.push({ kind: tokenKind(match), content: match });
    position = end;
    index = end;
  }
  if (position < code.length) tokens.push({ kind: "plain", content: code.slice(position) });
  return tokens;
}
