/**
 * The page's one way to browser storage. Where storage is switched off or
 * refuses a write, a read finds nothing and a write does nothing: a choice
 * then lasts only as long as the page.
 */

/** The part of browser storage the page uses. */
export interface TextStorage {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
}

/** The browser's storage, or null where it is not available. */
export function browserStorage(): TextStorage | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    // Access itself throws where storage is switched off.
    return null;
  }
}

/** The text stored under `key`, or null. */
export function readStored(key: string, storage: TextStorage | null = browserStorage()): string | null {
  try {
    return storage?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

export function writeStored(key: string, value: string, storage: TextStorage | null = browserStorage()): void {
  try {
    storage?.setItem(key, value);
  } catch {
    // Storage that refuses the write counts as not available.
  }
}
