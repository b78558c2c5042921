/**
 * The page's one set of page-wide values. Every module reads and writes the
 * one instance `state`; each field names, in its comment, the module that
 * writes it. "None" is null throughout.
 */
import type {
  Agent,
  AgentReport,
  ChatDecorator,
  ChatStarter,
  PluginReport,
  SelfDevelopmentState,
  StatusReport,
  WorkflowCatalog,
  WorkspaceFile,
} from "../api";
import { ResourceHistory } from "./history";
import type { ViewKey } from "./views";

export interface PageState {
  // shell
  /** Key of the shown view; written only by `showView`. Any text may stand here. */
  currentView: ViewKey | string;
  /** The last accepted status; null after a full refresh whose status or version read failed. */
  lastStatus: StatusReport | null;
  /** The version lock: false while program and local API versions differ or could not be compared. */
  versionMatch: boolean;
  /** "runtime.max_loaded_models" of the editable settings, 1 until read. */
  maxLoadedModels: number;

  // inspector
  resourceHistory: ResourceHistory;

  // chat
  /** Cancel handle of the running chat answer, or null. */
  chatAbort: AbortController | null;
  /** The chat footer's token text. */
  chatTokenLabel: string;
  /** Written only through `setChatLock`. */
  chatLocked: boolean;

  // plugins
  pluginReport: PluginReport | null;
  chatDecorators: ChatDecorator[];
  chatStarters: ChatStarter[];

  // agents
  agentReport: AgentReport | null;
  /** Empty while no agent is selected. */
  selectedAgentName: string;

  // workflows and service buttons
  workflowCatalog: WorkflowCatalog | null;
  workflowRunning: boolean;

  // project workspace, knowledge and terminal
  /** Empty while no project is open. */
  projectRoot: string;
  indexActive: boolean;
  attachedFile: WorkspaceFile | null;
  /** Empty while none is chosen. */
  terminalDirectory: string;
  rootMode: boolean;

  // self-development
  selfDevState: SelfDevelopmentState | null;
  /** Trimmed; empty while none is chosen. */
  selfDevRoot: string;
}

export function createPageState(): PageState {
  return {
    currentView: "chat",
    lastStatus: null,
    versionMatch: true,
    maxLoadedModels: 1,
    resourceHistory: new ResourceHistory(30),
    chatAbort: null,
    chatTokenLabel: "Noch keine Antwort",
    chatLocked: false,
    pluginReport: null,
    chatDecorators: [],
    chatStarters: [],
    agentReport: null,
    selectedAgentName: "",
    workflowCatalog: null,
    workflowRunning: false,
    projectRoot: "",
    indexActive: false,
    attachedFile: null,
    terminalDirectory: "",
    rootMode: false,
    selfDevState: null,
    selfDevRoot: "",
  };
}

/** The page's state, alive as long as the page. */
export const state: PageState = createPageState();

/** The agent of the loaded report whose name is the selected one, or null. */
export function selectedAgent(): Agent | null {
  const report = state.agentReport;
  if (!report) return null;
  return report.agents.find((agent) => agent.name === state.selectedAgentName) ?? null;
}
