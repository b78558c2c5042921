/**
 * The one-pass element lookup: every element the page works with is found
 * once at load and kept. Modules ask for an element by id afterwards.
 */

const found = new Map<string, HTMLElement>();

function missing(id: string): Error {
  return new Error(`Element #${id} wurde nicht gefunden.`);
}

/**
 * Finds every id in order; the first that is missing stops with its error,
 * so nothing after it is looked up.
 */
export function lookupElements(doc: Document, ids: readonly string[]): void {
  for (const id of ids) {
    const element = doc.getElementById(id);
    if (!element) throw missing(id);
    found.set(id, element);
  }
}

/**
 * An element found at load. The type parameter names the element's kind,
 * e.g. `element<HTMLButtonElement>("send-chat")`. Asking for an id that no
 * lookup list holds is a fault of the page's own build.
 */
export function element<T extends HTMLElement = HTMLElement>(id: string): T {
  const known = found.get(id);
  if (!known) throw missing(id);
  return known as T;
}
