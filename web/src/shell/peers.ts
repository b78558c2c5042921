/**
 * The calls between the page's parts. The shell, the inspector, the status
 * bar and the views never import one another's functions: they call these
 * slots, which the page's composition root fills once at load with
 * `connectPeers`, before anything is drawn, and stops the page there when a
 * slot is left unfilled (`requireEveryPeer`). Until then (and in unit tests,
 * which load single parts) a slot gives the neutral answer named below.
 */
import type { Agent, DiagnosticsReport, ModelEntry, SettingsCatalog, StatusReport } from "../api";

export interface Peers {
  // inspector
  /** Rebuilds the inspector column for `currentView`. */
  renderInspector(): void;
  /** The chat's and knowledge view's project and token labels, then `renderInspector`. */
  refreshContextLabels(): void;

  // status bar
  /** Fills the status bar and the sidebar's system indicator; none shows "n/a". */
  renderStatusBar(report: StatusReport | null): void;
  /** The status bar's agent field from `selectedAgentName`. */
  renderFooterAgent(): void;

  // chat
  startNewChat(): Promise<void>;
  /**
   * `startNewChat` only while the chat shown is untouched (never saved, nothing
   * but its starters), decided once a running answer has ended.
   */
  startNewChatIfUntouched(): Promise<void>;
  loadChatHistory(): Promise<void>;
  /** The only writer of `chatLocked`. */
  setChatLock(locked: boolean): void;
  updateTrustNote(): void;
  updateChatControls(streaming: boolean): void;
  /** Refills the chat's model list from a status report's models. */
  setChatModels(models: readonly ModelEntry[]): void;

  // chat message rendering
  /** Replaces the turn's text element with decorated content, or leaves it as it is. */
  decorateMessage(turn: HTMLElement, textElement: HTMLElement, text: string): void;
  /** Appends link preview cards to the turn; the chat does not wait for it. */
  addLinkPreviews(turn: HTMLElement, text: string): Promise<void>;

  // plugins
  loadPlugins(): Promise<void>;

  // agents and tools
  /** Loads and shows the agents; reports its failures itself and never fails. */
  loadAgents(): Promise<void>;
  /** Unconnected: false. */
  isAgentExecutable(agent: Agent): boolean;
  /** Unconnected: false. */
  agentHasTool(agent: Agent, tool: string): boolean;
  /** Unconnected: the id itself. */
  toolLabel(tool: string): string;
  /** One tool as a chip. Unconnected: a plain element with the id as text. */
  toolChip(tool: string): HTMLElement;
  renderToolsView(agent: Agent | null): void;

  // workflows and service buttons
  loadWorkflows(): Promise<void>;
  /**
   * The privileged native commands; each answers the command's text or fails
   * as the command bridge does. Unconnected they fail, since nothing ran.
   */
  runPrivilegedWorkflow(workflow: string): Promise<string>;
  runPrivilegedService(action: string, unit: string): Promise<string>;
  runPrivilegedTerminal(command: string, workingDirectory: string): Promise<string>;

  // models and settings
  renderModels(report: StatusReport): void;
  renderSettingsCatalog(catalog: SettingsCatalog): void;
  unloadModel(name: string, button: HTMLButtonElement): Promise<void>;
  /** Whether that model's unload is under way. Unconnected: false. */
  isModelUnloading(name: string): boolean;

  // settings: status cards and diagnosis
  renderStatusCards(report: StatusReport): void;
  showDiagnosis(report: DiagnosticsReport): void;
  showDiagnosisFailure(failure: unknown): void;

  // self-development
  setSelfDevRoot(root: string): void;
  loadSelfDevelopment(): Promise<void>;
  fillRoleSelects(models: readonly ModelEntry[]): void;
  /** Keeps the models a code review reports as the code review's remembered choices. */
  rememberReviewModels(reviewModel: string, codingModel: string): void;
}

const nothing = (): void => {};
const settled = async (): Promise<void> => {};
const notRun = (name: string) => async (): Promise<string> => {
  throw `${name} is not connected`;
};

function unconnected(): Peers {
  return {
    renderInspector: nothing,
    refreshContextLabels: nothing,
    renderStatusBar: nothing,
    renderFooterAgent: nothing,
    startNewChat: settled,
    startNewChatIfUntouched: settled,
    loadChatHistory: settled,
    setChatLock: nothing,
    updateTrustNote: nothing,
    updateChatControls: nothing,
    setChatModels: nothing,
    decorateMessage: nothing,
    addLinkPreviews: settled,
    loadPlugins: settled,
    loadAgents: settled,
    isAgentExecutable: () => false,
    agentHasTool: () => false,
    toolLabel: (tool) => tool,
    toolChip: (tool) => {
      const chip = document.createElement("span");
      chip.textContent = tool;
      return chip;
    },
    renderToolsView: nothing,
    loadWorkflows: settled,
    runPrivilegedWorkflow: notRun("runPrivilegedWorkflow"),
    runPrivilegedService: notRun("runPrivilegedService"),
    runPrivilegedTerminal: notRun("runPrivilegedTerminal"),
    renderModels: nothing,
    renderSettingsCatalog: nothing,
    unloadModel: settled,
    isModelUnloading: () => false,
    renderStatusCards: nothing,
    showDiagnosis: nothing,
    showDiagnosisFailure: nothing,
    setSelfDevRoot: nothing,
    loadSelfDevelopment: settled,
    fillRoleSelects: nothing,
    rememberReviewModels: nothing,
  };
}

/** The slots; call them as `peers.loadAgents()` at the time of the call, never keep one. */
export const peers: Readonly<Peers> = unconnected();

const SLOTS = Object.keys(peers) as (keyof Peers)[];

const connected = new Set<keyof Peers>();

/**
 * Fills slots from each part's offer. A slot offered twice is a wiring
 * mistake and stops the page at load rather than letting the later part win.
 */
export function connectPeers(...offers: readonly Partial<Peers>[]): void {
  for (const offer of offers) {
    for (const [name, implementation] of Object.entries(offer) as [keyof Peers, Peers[keyof Peers]][]) {
      if (implementation === undefined) continue;
      if (connected.has(name)) throw new Error(`Peer slot ${name} is connected twice.`);
      connected.add(name);
      (peers as Record<keyof Peers, Peers[keyof Peers]>)[name] = implementation;
    }
  }
}

/**
 * Stops the page at load when a slot is still unfilled: a call nobody offers
 * would otherwise answer its neutral default, and the control it serves would
 * silently do nothing.
 */
export function requireEveryPeer(): void {
  const missing = SLOTS.filter((name) => !connected.has(name));
  if (missing.length > 0) throw new Error(`Peer slots not connected, no part offers them: ${missing.join(", ")}.`);
}
