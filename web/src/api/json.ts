import { MessageFailure } from "./failure";

/** The JSON reader of the client: an empty or malformed text is a message failure. */
export function parseJson(text: string): unknown {
  try {
    return JSON.parse(text) as unknown;
  } catch {
    throw new MessageFailure("Die API hat keine lesbare JSON-Antwort geliefert.");
  }
}

/** UTF-8 with replacement characters for bad bytes and a leading byte-order mark dropped. */
export function decodeUtf8(bytes: Uint8Array): string {
  return new TextDecoder("utf-8").decode(bytes);
}
