/** The lines of a text field as the local API takes them. */

/** The non-empty lines of a text, each trimmed. */
export function splitLines(text: string): string[] {
  return text
    .split(/\r?\n/)
    .map((line) => line.trim())
    .filter((line) => line !== "");
}
