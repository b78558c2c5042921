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

// Tried in this order on unlabelled code; the first that holds names it.
const LANGUAGE_TESTS: readonly (readonly [string, (code: string) => boolean])[] = [
  ["JSON", (code) => /^\s*[[{]/.test(code) && /[}\]]\s*$/.test(code)],
  ["Shell", (code) => /^[^\S\n]*(?:#![^\n]*sh|(?:sudo[^\S\n]+)?(?:dnf|systemctl|git|npm)\s)/m.test(code)],
  ["Python", (code) => /\b(?:def|import|from)\s+[A-Za-z_]|\bself\b/.test(code)],
  ["Rust", (code) => /\b(?:fn|impl|use|let mut)\b/.test(code)],
  ["JavaScript", (code) => /\b(?:const|let|function|interface)\b|=>/.test(code)],
  ["HTML", (code) => /<[A-Za-z][^>]*>/.test(code)],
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

// At each point the leftmost match wins, and of matches at one point the
// first alternative: block comment, line comments, strings, numbers, words.
const TOKEN_PATTERN =
  /\/\*[\s\S]*?\*\/|\/\/[^\n]*|#[^\n]*|'(?:[^'\\]|\\[^\r\n])*'|"(?:[^"\\]|\\[^\r\n])*"|`(?:[^`\\]|\\[^\r\n])*`|\b\d+(?:\.\d+)?\b|\b[A-Za-z_$][A-Za-z0-9_$]*\b/g;

function tokenKind(match: string): TokenKind {
  const first = match[0];
  if (first === "#" || match.startsWith("//") || match.startsWith("/*")) return "comment";
  if (first === "'" || first === '"' || first === "`") return "string";
  if (first !== undefined && first >= "0" && first <= "9") return "number";
  return KEYWORDS.has(match.toLowerCase()) ? "keyword" : "plain";
}

/** The code as tokens that together give back the code unchanged. */
export function highlightCode(code: string): Token[] {
  const tokens: Token[] = [];
  let position = 0;
  TOKEN_PATTERN.lastIndex = 0;
  for (let match = TOKEN_PATTERN.exec(code); match !== null; match = TOKEN_PATTERN.exec(code)) {
    if (match.index > position) tokens.push({ kind: "plain", content: code.slice(position, match.index) });
    tokens.push({ kind: tokenKind(match[0]), content: match[0] });
    position = match.index + match[0].length;
  }
  if (position < code.length) tokens.push({ kind: "plain", content: code.slice(position) });
  return tokens;
}
