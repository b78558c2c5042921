/**
 * Records of the local API with their acceptance rules. Saved chats with their
 * messages, and the events of a chat's answer stream.
 */
import { MessageFailure } from "../failure";
import { accept, listOf, literal, nullable, number, recordOf, text, wholeRecordOf, type Schema } from "../schema";

export type ChatRole = "user" | "assistant";

/** Kept whole: further members go back to the service with the transcript. */
export interface ChatMessage {
  role: ChatRole;
  content: string;
  [extra: string]: unknown;
}

/** Kept whole, like its messages. */
export interface SavedChat {
  id: string;
  title: string;
  created_at: string;
  updated_at: string;
  messages: ChatMessage[];
  [extra: string]: unknown;
}

const chatMessage: Schema<ChatMessage> = wholeRecordOf({
  role: literal("user", "assistant"),
  content: text,
});

const savedChat: Schema<SavedChat> = wholeRecordOf({
  id: text,
  title: text,
  created_at: text,
  updated_at: text,
  messages: listOf(chatMessage),
});

const SAVED_CHAT_REFUSED = "Die API hat einen ungueltigen gespeicherten Chat geliefert.";

export function acceptSavedChat(value: unknown): SavedChat {
  return accept(savedChat, value, SAVED_CHAT_REFUSED);
}

/** Script time the check of a history takes before it lets the page answer again. */
const CHECK_SLICE_MS = 20;
/** Chats checked between two looks at the clock. */
const CHECK_STRIDE = 256;

/**
 * Checks a history a slice at a time, giving the page's thread back between
 * slices, so the page answers while a long one is checked. The first chat
 * refused fails the whole history, as ever.
 */
export async function acceptChatHistory(value: unknown): Promise<SavedChat[]> {
  if (!Array.isArray(value)) {
    throw new MessageFailure("Die API hat keine gueltige Chat-Historie geliefert.");
  }
  const chats = value as unknown[];
  const accepted: SavedChat[] = new Array<SavedChat>(chats.length);
  let until = performance.now() + CHECK_SLICE_MS;
  for (let index = 0; index < chats.length; index += 1) {
    if (index % CHECK_STRIDE === 0 && performance.now() > until) {
      await new Promise((resolve) => setTimeout(resolve, 0));
      until = performance.now() + CHECK_SLICE_MS;
    }
    accepted[index] = acceptSavedChat(chats[index]);
  }
  return accepted;
}

export type ChatStreamEventType = "token" | "done" | "error";

export interface ChatStreamEvent {
  type: ChatStreamEventType;
  model: string;
  content: string;
  prompt_tokens: number | null;
  completion_tokens: number | null;
}

const chatStreamEvent: Schema<ChatStreamEvent> = recordOf({
  type: literal("token", "done", "error"),
  model: text,
  content: text,
  prompt_tokens: nullable(number),
  completion_tokens: nullable(number),
});

export function acceptChatStreamEvent(value: unknown): ChatStreamEvent {
  return accept(chatStreamEvent, value, "Der Chat-Stream enthält ungültige Daten.");
}
