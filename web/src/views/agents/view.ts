/**
 * The agents view: loading the agents, the chat's choice of agent (kept in
 * browser storage), the agent cards, approving and withdrawing, and the
 * editor that creates and updates agents.
 */
import { api, failureMessage, type Agent, type AgentReport } from "../../api";
import { readStored, writeStored } from "../../platform/storage";
import { h } from "../../shell/dom";
import { element } from "../../shell/elements";
import { showState, type StateLook } from "../../shell/state-line";
import { focusControl, showView } from "../../shell/navigation";
import { peers } from "../../shell/peers";
import { selectedAgent, state } from "../../shell/state";
import { EDITOR_TOOLS, chooseChatAgent, isAgentExecutable, isChatCapable, toolLabel } from "./rules";

export const SELECTED_AGENT_KEY = "vantrel-workstation.selected-agent";

function setAgentsState(look: StateLook, text: string): void {
  showState("agents-state", "agents-state", look, text);
}

function storedAgent(): string | null {
  return readStored(SELECTED_AGENT_KEY);
}

function storeAgent(name: string): void {
  writeStored(SELECTED_AGENT_KEY, name);
}

function agentList(): HTMLSelectElement {
  return element<HTMLSelectElement>("chat-agent");
}

function authorizeButton(): HTMLButtonElement {
  return element<HTMLButtonElement>("chat-authorize-agent");
}

/** One tool as a chip: its label as text, its id as tooltip. */
export function toolChip(tool: string): HTMLElement {
  return h("span", { className: "tool-chip allowed", text: toolLabel(tool), title: tool });
}

/** Loads and shows the agents; reports its failures itself and never fails. */
export async function loadAgents(): Promise<void> {
  const refresh = element<HTMLButtonElement>("agents-refresh");
  refresh.disabled = true;
  setAgentsState("active", "Agenten werden geladen …");
  try {
    const report = await api.getAgents();
    state.agentReport = report;
    applyAgentSelection(report);
    renderAgentCards(report);
  } catch (error) {
    state.agentReport = null;
    state.selectedAgentName = "";
    const list = agentList();
    list.replaceChildren(h("option", { text: "Agenten offline", attrs: { value: "" } }));
    list.disabled = true;
    authorizeButton().disabled = true;
    element("agents-list").replaceChildren();
    setAgentsState("error", failureMessage(error, "Agenten konnten nicht geladen werden."));
    peers.renderInspector();
    peers.renderFooterAgent();
  } finally {
    refresh.disabled = false;
  }
}

function applyAgentSelection(report: AgentReport): void {
  const preferred = state.selectedAgentName !== "" ? state.selectedAgentName : storedAgent();
  state.selectedAgentName = chooseChatAgent(report, preferred);
  const list = agentList();
  list.replaceChildren(
    ...report.agents.filter(isChatCapable).map((agent) => {
      const executable = isAgentExecutable(agent);
      const text = `${agent.name} · ${agent.role}${executable ? "" : " · Freigabe erforderlich"}`;
      const option = h("option", { text, attrs: { value: agent.name } });
      option.disabled = !executable;
      return option;
    }),
  );
  list.value = state.selectedAgentName;
  list.disabled = false;
  const selected = selectedAgent();
  authorizeButton().disabled = selected === null || isAgentExecutable(selected);
  peers.renderFooterAgent();
  peers.renderInspector();
}

function badge(agent: Agent): HTMLElement {
  if (!isAgentExecutable(agent)) return h("span", { className: "agent-state blocked", text: "Freigabe erforderlich" });
  return h("span", {
    className: "agent-state ready",
    text: agent.approval_required ? "Freigegeben" : "Ohne Freigabe nutzbar",
  });
}

function agentCard(agent: Agent, report: AgentReport): HTMLElement {
  const isDefault = agent.name === report.default_agent;
  const header = h(
    "div",
    { className: "agent-card-header" },
    h(
      "div",
      {},
      h("h3", { text: agent.name }),
      h("p", { text: isDefault ? `${agent.role} · Standardagent` : agent.role }),
    ),
    badge(agent),
  );
  const metadata = h(
    "dl",
    { className: "agent-metadata" },
    h("dt", { text: "Werkzeuge" }),
    h("dd", { text: String(agent.allowed_tools.length) }),
    h("dt", { text: "Freigabe" }),
    h("dd", { text: agent.approval_required ? "erforderlich" : "nicht erforderlich" }),
  );
  const chips = h("div", { className: "tool-chip-list" }, ...agent.allowed_tools.map(toolChip));

  const use = h("button", { className: "secondary-button", text: "Im Chat verwenden", attrs: { type: "button" } });
  use.disabled = !(isAgentExecutable(agent) && isChatCapable(agent));
  use.addEventListener("click", () => {
    state.selectedAgentName = agent.name;
    agentList().value = agent.name;
    authorizeButton().disabled = true;
    storeAgent(agent.name);
    showView("chat");
    renderAgentCards(report);
    peers.renderInspector();
    peers.renderFooterAgent();
  });

  const edit = h("button", { className: "secondary-button", text: "Bearbeiten", attrs: { type: "button" } });
  edit.addEventListener("click", () => openAgentEditor(agent));

  const approved = agent.approved;
  const approval = h("button", {
    className: approved ? "secondary-button" : "refresh-button",
    text: approved ? "Freigabe entziehen" : "Freigeben",
    attrs: { type: "button" },
  });
  approval.disabled = !agent.approval_required;
  approval.addEventListener("click", () => void toggleAgentApproval(agent));

  const card = h(
    "article",
    {
      className: agent.name === state.selectedAgentName ? "agent-card selected" : "agent-card",
      attrs: { "data-role": agent.role.toLowerCase() },
    },
    header,
    h("p", { text: agent.description }),
    metadata,
    chips,
    h("div", { className: "agent-actions" }, use, edit, approval),
  );
  return card;
}

export function renderAgentCards(report: AgentReport): void {
  element("agents-list").replaceChildren(...report.agents.map((agent) => agentCard(agent, report)));
  setAgentsState("success", `${report.agents.length} Agenten geladen · Standard: ${report.default_agent}.`);
}

function approvalQuestion(agent: Agent): string {
  if (agent.approved) return `Freigabe für Agent "${agent.name}" entziehen?`;
  return `Agent "${agent.name}" wirklich freigeben?\n\nRolle: ${agent.role}\nWerkzeuge: ${agent.allowed_tools.join(", ")}`;
}

/** Approves the agent, or withdraws its approval, after asking; then reloads the agents. */
export async function toggleAgentApproval(agent: Agent): Promise<void> {
  if (!agent.approval_required) return;
  if (!window.confirm(approvalQuestion(agent))) return;
  const revoking = agent.approved;
  setAgentsState(
    "active",
    revoking ? `${agent.name}: Freigabe wird entzogen …` : `${agent.name}: Freigabe wird gesetzt …`,
  );
  let failure: { error: unknown } | null = null;
  try {
    if (revoking) await api.revokeAgent(agent.name);
    else await api.authorizeAgent(agent.name);
  } catch (error) {
    failure = { error };
  }
  await loadAgents();
  if (failure !== null) setAgentsState("error", failureMessage(failure.error, "Agentenfreigabe fehlgeschlagen."));
}

function editorField<T extends HTMLElement>(id: string): T {
  return element<T>(id);
}

export function openAgentEditor(agent: Agent | null): void {
  const form = editorField<HTMLFormElement>("agent-editor");
  form.hidden = false;
  const name = editorField<HTMLInputElement>("agent-editor-name");
  name.value = agent?.name ?? "";
  name.readOnly = agent !== null;
  editorField<HTMLInputElement>("agent-editor-role").value = agent?.role ?? "";
  editorField<HTMLTextAreaElement>("agent-editor-description").value = agent?.description ?? "";
  editorField<HTMLInputElement>("agent-editor-approval").checked = agent?.approval_required ?? true;
  const allowed = agent?.allowed_tools ?? ["chat"];
  editorField("agent-editor-tools").replaceChildren(
    ...EDITOR_TOOLS.map((tool) => {
      const box = h("input", { attrs: { type: "checkbox", value: tool } });
      box.checked = allowed.includes(tool);
      return h("label", { className: "agent-tool-option" }, box, ` ${toolLabel(tool)}`);
    }),
  );
  focusControl(name);
}

export function closeAgentEditor(): void {
  const form = editorField<HTMLFormElement>("agent-editor");
  form.hidden = true;
  form.reset();
  editorField("agent-editor-tools").replaceChildren();
  editorField<HTMLInputElement>("agent-editor-name").readOnly = false;
}

/** The ticked tools, in the editor's order. */
function chosenTools(): string[] {
  const boxes = editorField("agent-editor-tools").querySelectorAll<HTMLInputElement>("input[type=checkbox]");
  return [...boxes].filter((box) => box.checked).map((box) => box.value);
}

export async function saveAgent(): Promise<void> {
  const tools = chosenTools();
  if (tools.length === 0) {
    setAgentsState("error", "Mindestens ein Werkzeug muss ausgewählt sein.");
    return;
  }
  const save = editorField<HTMLButtonElement>("agent-editor-save");
  save.disabled = true;
  const name = editorField<HTMLInputElement>("agent-editor-name").value.trim();
  setAgentsState("active", `Agent ${name} wird gespeichert …`);
  try {
    await api.updateAgent(name, {
      role: editorField<HTMLInputElement>("agent-editor-role").value.trim(),
      description: editorField<HTMLTextAreaElement>("agent-editor-description").value.trim(),
      allowed_tools: tools,
      approval_required: editorField<HTMLInputElement>("agent-editor-approval").checked,
    });
  } catch (error) {
    setAgentsState("error", failureMessage(error, "Agent konnte nicht gespeichert werden."));
    save.disabled = false;
    return;
  }
  try {
    closeAgentEditor();
    await loadAgents();
  } finally {
    save.disabled = false;
  }
}

function onChatAgentChange(): void {
  const report = state.agentReport;
  const agent = report?.agents.find((entry) => entry.name === agentList().value);
  if (!report || !agent) return;
  state.selectedAgentName = agent.name;
  storeAgent(agent.name);
  authorizeButton().disabled = isAgentExecutable(agent);
  renderAgentCards(report);
  peers.renderFooterAgent();
  peers.renderInspector();
}

export function attachAgentsView(): void {
  element("agents-new").addEventListener("click", () => openAgentEditor(null));
  element("agents-refresh").addEventListener("click", () => void loadAgents());
  element("agent-editor-cancel").addEventListener("click", () => closeAgentEditor());
  element("agent-editor").addEventListener("submit", (event) => {
    event.preventDefault();
    void saveAgent();
  });
  agentList().addEventListener("change", onChatAgentChange);
  authorizeButton().addEventListener("click", () => {
    const agent = selectedAgent();
    if (agent) void toggleAgentApproval(agent);
  });
}
