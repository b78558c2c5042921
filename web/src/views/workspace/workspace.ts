/**
 * The one open project, driven from three places: the chat's workspace bar
 * and quick actions, this view's bar and the code review's toolbar. Opening
 * lists the project's readable files into three selects, indexing turns on
 * retrieval for the chat, and attaching reads one file for the next chat
 * message and the code review's source field.
 */
import { api, failureMessage, type WorkspaceListing } from "../../api";
import { chooseFolder } from "../../platform/dialogs";
import { h } from "../../shell/dom";
import { element } from "../../shell/elements";
import { focusControl } from "../../shell/navigation";
import { peers } from "../../shell/peers";
import { state } from "../../shell/state";

const OPEN_TITLE = "Projekt unter ~/Projects auswählen";
const UNKNOWN_FAILURE = "Unbekannter Fehler";
const NO_FILE = "Keine Datei ausgewählt";

const OPEN_BUTTONS = [
  "open-workspace",
  "knowledge-open-workspace",
  "code-review-open-project",
  "chat-workspace-folder",
];
const INDEX_BUTTONS = ["index-workspace", "knowledge-index-workspace", "code-review-index-project"];
/** The chat's and this view's index buttons; the code review's stays usable while indexing. */
const BAR_INDEX_BUTTONS = ["index-workspace", "knowledge-index-workspace"];
const FILE_SELECTS = ["workspace-file", "knowledge-workspace-file", "code-review-file"];
const ATTACH_BUTTONS = ["attach-file", "knowledge-attach-file", "code-review-attach-file"];

const button = (id: string) => element<HTMLButtonElement>(id);
const select = (id: string) => element<HTMLSelectElement>(id);
const chatSelect = () => select("workspace-file");

function setDisabled(ids: readonly string[], disabled: boolean): void {
  for (const id of ids) element<HTMLButtonElement | HTMLSelectElement>(id).disabled = disabled;
}

function setWorkspaceState(text: string): void {
  element("workspace-state").textContent = text;
}

/** The chat's and this view's state lines, which a failure and a running index share. */
function setBothStates(text: string): void {
  setWorkspaceState(text);
  element("knowledge-workspace-state").textContent = text;
}

function afterWorkspaceChange(): void {
  peers.updateTrustNote();
  peers.refreshContextLabels();
}

/**
 * An answer is the open project's only while that project is still open: a
 * request started before another project was opened (or an opening failed)
 * brings nothing into the page.
 */
function stillOpen(root: string): boolean {
  return state.projectRoot === root;
}

function fillFileSelects(listing: WorkspaceListing): void {
  for (const id of FILE_SELECTS) {
    const list = select(id);
    list.replaceChildren(
      h("option", { text: "Datei auswählen", attrs: { value: "" } }),
      ...listing.files.map((file) =>
        h("option", { text: `${file.path} · ${file.size_bytes} B`, attrs: { value: file.path } }),
      ),
    );
    list.value = "";
    list.disabled = listing.files.length === 0;
  }
}

export async function openProject(): Promise<void> {
  const chosen = await chooseFolder(OPEN_TITLE);
  if (chosen === null) return;
  setWorkspaceState("Projekt wird geprüft …");
  try {
    const listing = await api.inspectWorkspace(chosen);
    state.projectRoot = listing.root;
    if (state.selfDevRoot === "") peers.setSelfDevRoot(listing.root);
    state.indexActive = false;
    state.attachedFile = null;
    fillFileSelects(listing);
    setDisabled(ATTACH_BUTTONS, true);
    setDisabled(INDEX_BUTTONS, false);
    setWorkspaceState(`${listing.files.length} lesbare Dateien`);
    afterWorkspaceChange();
  } catch (error) {
    state.projectRoot = "";
    if (state.selfDevRoot === "") peers.setSelfDevRoot("");
    state.indexActive = false;
    setDisabled(INDEX_BUTTONS, true);
    setDisabled(FILE_SELECTS, true);
    setDisabled(ATTACH_BUTTONS, true);
    afterWorkspaceChange();
    setBothStates(failureMessage(error, UNKNOWN_FAILURE));
  }
}

export async function indexProject(): Promise<void> {
  const root = state.projectRoot;
  if (root === "") return;
  setDisabled(BAR_INDEX_BUTTONS, true);
  setBothStates("Projektindex wird lokal aufgebaut …");
  try {
    const index = await api.indexWorkspace(root);
    if (!stillOpen(root)) return;
    state.indexActive = true;
    setWorkspaceState(`${index.document_count} Dateien indexiert · RAG aktiv`);
    peers.refreshContextLabels();
  } catch (error) {
    if (!stillOpen(root)) return;
    state.indexActive = false;
    setDisabled(BAR_INDEX_BUTTONS, false);
    setBothStates(failureMessage(error, "Projektindex fehlgeschlagen."));
  }
}

export async function attachFile(): Promise<void> {
  const root = state.projectRoot;
  const path = chatSelect().value;
  if (root === "" || path === "") return;
  button("attach-file").disabled = true;
  setWorkspaceState("Datei wird gelesen …");
  try {
    const file = await api.readWorkspaceFile(root, path);
    if (!stillOpen(root)) return;
    state.attachedFile = file;
    element<HTMLTextAreaElement>("code-review-source").value = file.content;
    setWorkspaceState(file.truncated ? `${file.path} · auf 8000 Zeichen gekürzt` : `${file.path} · angehängt`);
  } catch (error) {
    if (!stillOpen(root)) return;
    state.attachedFile = null;
    setWorkspaceState(failureMessage(error, UNKNOWN_FAILURE));
  } finally {
    // A dropped answer leaves the controls to the opening that replaced the project.
    if (stillOpen(root)) {
      afterWorkspaceChange();
      button("attach-file").disabled = chatSelect().value === "";
    }
  }
}

/** A new choice in the chat's or this view's select: both show it, and the attachment is dropped. */
function chooseFile(choice: string): void {
  chatSelect().value = choice;
  select("knowledge-workspace-file").value = choice;
  state.attachedFile = null;
  const none = choice === "";
  button("attach-file").disabled = none;
  button("knowledge-attach-file").disabled = none;
  setWorkspaceState(none ? NO_FILE : choice);
  peers.updateTrustNote();
}

/** The quick action: open a project first, then attach what is chosen, else point at the select. */
function attachQuick(): void {
  if (state.projectRoot === "") {
    void openProject();
    return;
  }
  if (chatSelect().value !== "") {
    void attachFile();
    return;
  }
  focusControl(chatSelect());
  setWorkspaceState("Datei auswählen und dann anhängen.");
}

export function attachWorkspace(): void {
  for (const id of OPEN_BUTTONS) element(id).addEventListener("click", () => void openProject());
  for (const id of INDEX_BUTTONS) element(id).addEventListener("click", () => void indexProject());
  chatSelect().addEventListener("change", () => chooseFile(chatSelect().value));
  const knowledgeSelect = select("knowledge-workspace-file");
  knowledgeSelect.addEventListener("change", () => chooseFile(knowledgeSelect.value));
  button("attach-file").addEventListener("click", () => void attachFile());
  button("knowledge-attach-file").addEventListener("click", () => {
    chatSelect().value = knowledgeSelect.value;
    void attachFile();
  });
  button("chat-attach-quick").addEventListener("click", attachQuick);
}
