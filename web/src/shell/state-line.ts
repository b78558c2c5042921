/** The state line each view keeps under its controls. */
import { element } from "./elements";

/** How a state line looks: plain, or marked as running, done, warning or failed. */
export type StateLook = "" | "active" | "success" | "warning" | "error";

/**
 * Gives the line `id` its own class `base` and, unless plain, the look
 * beside it; without `text` the line keeps what it says.
 */
export function showState(id: string, base: string, look: StateLook, text?: string): void {
  const line = element(id);
  line.className = look === "" ? base : `${base} ${look}`;
  if (text !== undefined) line.textContent = text;
}
