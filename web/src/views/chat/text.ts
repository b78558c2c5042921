/**
 * The chat's texts that follow from data alone: the title a chat is saved
 * under, the file name an export proposes, the exported Markdown, the lines
 * of the context card's fields and the token line of a finished answer.
 */
import type { ChatMessage, ChatStreamEvent } from "../../api";

const NEW_CHAT_TITLE = "Neuer Chat";
const TITLE_LIMIT = 54;
const TITLE_CUT = 51;

/** The first user turn on one line, cut to 54 characters with "..." when longer. */
export function chatTitle(messages: readonly ChatMessage[]): string {
  const first = messages.find((message) => message.role === "user");
  if (!first) return NEW_CHAT_TITLE;
  const line = first.content.replace(/\s+/gu, " ").trim();
  if (line.length > TITLE_LIMIT) return `${line.slice(0, TITLE_CUT).trimEnd()}...`;
  return line === "" ? NEW_CHAT_TITLE : line;
}

/** A file name stem from the title: only ASCII letters, digits, ".", "_" and "-". */
export function chatSlug(title: string): string {
  const dashed = title.replace(/[^A-Za-z0-9._-]+/g, "-");
  // Trimmed by index: `-+$` would be tried at every dash of a long run.
  let start = 0;
  let end = dashed.length;
  while (start < end && dashed[start] === "-") start += 1;
  while (end > start && dashed[end - 1] === "-") end -= 1;
  const slug = dashed.slice(start, end);
  return slug === "" ? "chat" : slug;
}

export interface ExportedChat {
  title: string;
  messages: readonly ChatMessage[];
}

/** The chat as Markdown, ending in exactly one line feed. */
export function chatMarkdown(chat: ExportedChat): string {
  const lines = [`# ${chat.title}`, ""];
  for (const message of chat.messages) {
    lines.push(message.role === "user" ? "## Du" : "## Vantrel", "", message.content, "");
  }
  return `${lines.join("\n").trimEnd()}\n`;
}

export { splitLines } from "../../shell/lines";

/** " · {prompt} Prompt / {completion} Antwort-Tokens", or "" while a count is missing. */
export function usageText(event: Pick<ChatStreamEvent, "prompt_tokens" | "completion_tokens">): string {
  const { prompt_tokens: prompt, completion_tokens: completion } = event;
  if (prompt === null || completion === null) return "";
  return ` · ${plainNumber(prompt)} Prompt / ${plainNumber(completion)} Antwort-Tokens`;
}

// Counts are written as digits even where String() would switch to an exponent.
function plainNumber(value: number): string {
  return value.toLocaleString("en-US", { useGrouping: false, maximumFractionDigits: 20 });
}

/** Hours and minutes of the given moment, two digits each ("09:05"). */
export function turnTime(moment: Date): string {
  return moment.toLocaleTimeString("de-DE", { hour: "2-digit", minute: "2-digit" });
}
