/** Workflows and service buttons. Not built yet: the catalogue is never loaded. */
import type { ViewDescription } from "../../shell/registry";
import { state } from "../../shell/state";
import { runPrivilegedService, runPrivilegedTerminal, runPrivilegedWorkflow } from "./privileged";
import { section } from "./section";

async function loadWorkflows(): Promise<void> {}

export const view: ViewDescription = {
  key: "automation",
  section,
  load: { loaded: () => state.workflowCatalog !== null, run: loadWorkflows },
  offers: { loadWorkflows, runPrivilegedWorkflow, runPrivilegedService, runPrivilegedTerminal },
};
