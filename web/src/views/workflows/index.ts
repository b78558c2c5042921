/** Workflows: the catalogue's cards, run as root or through the local API. */
import "./workflows.css";
import type { ViewDescription } from "../../shell/registry";
import { state } from "../../shell/state";
import { runPrivilegedService, runPrivilegedTerminal, runPrivilegedWorkflow } from "./privileged";
import { section } from "./section";
import { attachWorkflows, loadWorkflows } from "./workflows";

export const view: ViewDescription = {
  key: "automation",
  section,
  attach: attachWorkflows,
  load: { loaded: () => state.workflowCatalog !== null, run: loadWorkflows },
  offers: { loadWorkflows, runPrivilegedWorkflow, runPrivilegedService, runPrivilegedTerminal },
};
