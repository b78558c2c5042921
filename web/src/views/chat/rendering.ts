/**
 * Where the chat hands a shown turn to the message rendering (code cards and
 * link previews). The page carries no renderer yet, so every turn keeps its
 * plain text: this is the case of no "code-block" decorator loaded and link
 * previews switched off. The rendering module replaces these two bodies.
 */

/** Replaces the turn's text element with decorated content, or leaves it as it is. */
export function decorateMessage(_turn: HTMLElement, _textElement: HTMLElement, _text: string): void {
  // No decorator is loaded: the text element keeps the plain text.
}

/** Appends link preview cards to the turn; the chat does not wait for it. */
export async function addLinkPreviews(_turn: HTMLElement, _text: string): Promise<void> {
  // Link previews are off: nothing is requested or shown.
}
