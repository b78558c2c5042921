/**
 * What goes out with a chat message: the attached project file in front of the
 * typed text, and as much of the transcript as fits beside it.
 */
import { MessageFailure } from "./failure";
import type { ChatMessage } from "./records/chats";
import type { WorkspaceFile } from "./records/workspace";

/** Longest message, and longest history plus message, in UTF-16 code units. */
export const MESSAGE_LIMIT = 12000;
/** The history keeps at most this many messages: the limit of 12 less the new one. */
export const HISTORY_MESSAGES = 11;

/** The typed text, with the attached file's block in front of it when there is one. */
export function buildChatMessage(typedText: string, file: WorkspaceFile | null): string {
  if (file === null) return typedText;
  const cut = file.truncated ? " (gekürzt)" : "";
  return `[Lokale Datei: ${file.path}${cut}]\n\n${file.content}\n\n[Aufgabe]\n${typedText}`;
}

/**
 * The history that goes with `message`: a copy of the transcript whose oldest
 * messages are dropped two at a time (one when only one is left) until it
 * fits. The transcript itself is not changed.
 */
export function trimHistory(transcript: readonly ChatMessage[], message: string): ChatMessage[] {
  if (message.length > MESSAGE_LIMIT) {
    throw new MessageFailure("Nachricht und Dateikontext überschreiten 12000 Zeichen.");
  }
  let start = 0;
  let length = transcript.reduce((sum, entry) => sum + entry.content.length, 0);
  while (transcript.length - start > HISTORY_MESSAGES || length + message.length > MESSAGE_LIMIT) {
    const drop = Math.min(2, transcript.length - start);
    for (let i = 0; i < drop; i += 1) length -= (transcript[start + i] as ChatMessage).content.length;
    start += drop;
  }
  return transcript.slice(start);
}
