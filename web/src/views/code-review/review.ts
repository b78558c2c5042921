/** The code review's texts that follow from the fields alone. */

const NO_RESULT_TEXTS = new Set(["", "Noch kein Ergebnis vorhanden.", "Kein Ergebnis vorhanden."]);

/** The name the review's source goes by: the chosen file, else the attached one, else a fixed name. */
export function reviewSourceName(chosenFile: string, attachedPath: string | null): string {
  if (chosenFile !== "") return chosenFile;
  return attachedPath ?? "workspace-snippet";
}

/** The suggested file name: the last piece of the chosen file's path, else a fixed name. */
export function reviewSaveName(chosenFile: string): string {
  const piece = chosenFile
    .trim()
    .split("/")
    .filter((part) => part !== "")
    .at(-1);
  return piece !== undefined && piece.trim() !== "" ? piece : "reviewed-code.txt";
}

/**
 * The file text of a shown result: trimmed, ending in exactly one line feed;
 * null when the result area holds no result.
 */
export function savableText(result: string): string | null {
  const text = result.trim();
  return NO_RESULT_TEXTS.has(text) ? null : `${text}\n`;
}

/** The notes with one more line after a blank line. */
export function notesWith(notes: string, line: string): string {
  return `${notes}\n\n${line}`.trim();
}
