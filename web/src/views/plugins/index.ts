/**
 * The plugins view: the local plugin registry with filters, activation and
 * the plugins' declarative panels. Its load also gives the chat its code
 * decorators, its starters and the report that switches link previews on.
 */
import "./plugins.css";
import type { ViewDescription } from "../../shell/registry";
import { state } from "../../shell/state";
import { section } from "./section";
import { attachPlugins, loadPlugins } from "./view";

export const view: ViewDescription = {
  key: "plugins",
  section,
  attach: attachPlugins,
  load: { loaded: () => state.pluginReport !== null, run: loadPlugins },
  offers: { loadPlugins },
};
