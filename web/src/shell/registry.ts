/**
 * The views as the shell knows them: registered data. Each view folder
 * exports one `view: ViewDescription` from its `index.ts`; the composition
 * root passes all of them to `loadPage`, which registers them here.
 */
import type { Peers } from "./peers";
import type { ViewSection } from "./section";
import type { ViewKey } from "./views";

/** The load a view needs when shown: started while `loaded()` is false, not waited for. */
export interface ViewLoad {
  /** False until the view's load has succeeded; a failed load leaves it false, so the next showing loads again. */
  readonly loaded: () => boolean;
  /** Reports its failures itself and never fails. */
  readonly run: () => Promise<void>;
}

export interface ViewDescription {
  readonly key: ViewKey;
  /** The view's part of the page's one template. */
  readonly section: ViewSection;
  /** Attaches the view's own handlers; called once at load, after the element lookup, in registration order. */
  readonly attach?: () => void;
  /** The load of the view's first showing, and again on each showing while it has failed. */
  readonly load?: ViewLoad;
  /** The peer slots this view fills (see `peers.ts`). */
  readonly offers?: Partial<Peers>;
}

let registered: readonly ViewDescription[] = [];

export function registerViews(views: readonly ViewDescription[]): void {
  const keys = new Set<string>();
  for (const view of views) {
    if (view.section.key !== view.key) throw new Error(`View ${view.key} carries the section of ${view.section.key}.`);
    if (keys.has(view.key)) throw new Error(`View ${view.key} is registered twice.`);
    keys.add(view.key);
  }
  registered = views;
}

export function registeredView(key: string): ViewDescription | undefined {
  return registered.find((view) => view.key === key);
}
