/** The plugins view. Not built yet: the plugin report is never loaded. */
import type { ViewDescription } from "../../shell/registry";
import { state } from "../../shell/state";
import { section } from "./section";

async function loadPlugins(): Promise<void> {}

export const view: ViewDescription = {
  key: "plugins",
  section,
  load: { loaded: () => state.pluginReport !== null, run: loadPlugins },
  offers: { loadPlugins },
};
