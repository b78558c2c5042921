/**
 * How a view contributes to the page's one template and to the one-pass
 * element lookup. Each view folder exports `section` from its `section.ts`.
 */
import type { ViewKey } from "./views";

export interface ViewSection {
  /** The frame wraps `markup` in `<section id="page-{key}" class="page">`. */
  readonly key: ViewKey;
  /**
   * The section's static content. It never carries data: texts from the
   * local API, the user or a file are set later as text.
   */
  readonly markup: string;
  /**
   * Ids of the elements that the page's modules work with in this section,
   * looked up once at load in this order. Every id must be in `markup`.
   */
  readonly ids: readonly string[];
}

export function defineSection(key: ViewKey, markup: string, ids: readonly string[]): ViewSection {
  return { key, markup, ids };
}
