/**
 * Self-development: a run of the local API on a project folder with a list
 * of ideas, its state, and the activity console that follows it every 2.5
 * seconds while it is active or stopping. Also the four model-role lists
 * (two of them the code review's) and their remembered choices.
 */
import { api, failureMessage, type ActivityEvent, type ModelEntry, type SelfDevelopmentState } from "../../api";
import { chooseFolder } from "../../platform/dialogs";
import { readStored, writeStored } from "../../platform/storage";
import { h, syncChildren } from "../../shell/dom";
import { element } from "../../shell/elements";
import { splitLines } from "../../shell/lines";
import { peers } from "../../shell/peers";
import type { ViewDescription } from "../../shell/registry";
import { chatLockRule } from "../../shell/rules";
import { state } from "../../shell/state";
import {
  activityProgress,
  currentValues,
  eventDetails,
  eventHeader,
  ideasText,
  isRunning,
  newestEvents,
  stateLook,
} from "./activity";
import { section } from "./section";
import "./self-development.css";

const RELOAD_DELAY_MS = 2500;

const CODE_REVIEW_MODEL_KEY = "vantrel-workstation.code-review-model";
const CODE_WRITE_MODEL_KEY = "vantrel-workstation.code-write-model";

const ROLE_SELECTS: readonly { id: string; first: string; key: string }[] = [
  { id: "self-dev-code-model", first: "Codemodell wählen", key: "vantrel-workstation.self-dev-code-model" },
  { id: "self-dev-review-model", first: "Kontrollmodell wählen", key: "vantrel-workstation.self-dev-review-model" },
  { id: "code-write-model", first: "Codemodell wählen", key: CODE_WRITE_MODEL_KEY },
  { id: "code-review-model", first: "Kontrollmodell wählen", key: CODE_REVIEW_MODEL_KEY },
];

function stored(key: string): string {
  return readStored(key) ?? "";
}

export function fillRoleSelects(models: readonly ModelEntry[]): void {
  const found = models.filter((model) => model.found);
  for (const select of ROLE_SELECTS) {
    const list = element<HTMLSelectElement>(select.id);
    syncChildren(list, [
      h("option", { text: select.first, attrs: { value: "" } }),
      ...found.map((model) => h("option", { text: `${model.name} · ${model.role}`, attrs: { value: model.name } })),
    ]);
    const wanted = stored(select.key);
    const value = found.some((model) => model.name === wanted) ? wanted : "";
    if (list.value !== value) list.value = value;
  }
}

export function rememberReviewModels(reviewModel: string, codingModel: string): void {
  writeStored(CODE_REVIEW_MODEL_KEY, reviewModel);
  writeStored(CODE_WRITE_MODEL_KEY, codingModel);
}

const button = (id: string) => element<HTMLButtonElement>(id);
const ideasField = () => element<HTMLTextAreaElement>("self-dev-ideas");

function setStateLine(className: string, text: string): void {
  const line = element("self-dev-state");
  line.className = className;
  line.textContent = text;
}

/** The user typed into the ideas field since the list it shows was applied or saved. */
let ideasEdited = false;

/** The one pending reload, if any. */
let pendingReload: ReturnType<typeof setTimeout> | null = null;

function cancelReload(): void {
  if (pendingReload !== null) clearTimeout(pendingReload);
  pendingReload = null;
}

export function scheduleSelfDevReload(selfDev: SelfDevelopmentState): void {
  cancelReload();
  if (!isRunning(selfDev)) return;
  pendingReload = setTimeout(() => {
    pendingReload = null;
    void loadSelfDevelopment();
  }, RELOAD_DELAY_MS);
}

function setRunButtons(selfDev: SelfDevelopmentState): void {
  button("self-dev-start").disabled = selfDev.active;
  button("self-dev-stop").disabled = !isRunning(selfDev);
}

export function applySelfDevState(selfDev: SelfDevelopmentState): void {
  state.selfDevState = selfDev;
  peers.setChatLock(chatLockRule(state.maxLoadedModels, selfDev));
  const look = stateLook(selfDev);
  setStateLine(look.className, look.text);
  // The applied list replaces the field's text, also text being typed: saving
  // that later would write a stale list over the service's newer one.
  ideasField().value = ideasText(selfDev);
  ideasEdited = false;
  setRunButtons(selfDev);
  scheduleSelfDevReload(selfDev);
}

function showCurrentValues(newest: ActivityEvent): void {
  for (const [id, text] of Object.entries(currentValues(newest))) element(id).textContent = text;
  const progress = activityProgress(newest);
  const bar = element<HTMLProgressElement>("self-dev-activity-progress");
  bar.max = progress.max;
  bar.value = progress.value;
  element("self-dev-activity-progress-text").textContent = progress.text;
}

function eventArticle(event: ActivityEvent): HTMLElement {
  const details = eventDetails(event).flatMap(([term, value]) => [h("dt", { text: term }), h("dd", { text: value })]);
  return h(
    "article",
    { className: `activity-event status-${event.status.toLowerCase()}` },
    h("header", { text: eventHeader(event) }),
    h("strong", { text: event.action }),
    h("dl", {}, ...details),
  );
}

export function renderActivity(events: readonly ActivityEvent[]): void {
  const list = element("self-dev-activity-events");
  const newest = events.at(-1);
  if (newest === undefined) {
    list.replaceChildren(
      h("p", { className: "activity-empty", text: "Noch keine reale Agentenaktivität aufgezeichnet." }),
    );
    return;
  }
  showCurrentValues(newest);
  list.replaceChildren(...newestEvents(events).map(eventArticle));
}

export async function loadSelfDevelopment(): Promise<void> {
  const refresh = button("self-dev-refresh");
  refresh.disabled = true;
  if (state.selfDevState === null) element("self-dev-state").textContent = "Selbstentwicklung wird geladen …";
  try {
    const [selfDev, events] = await Promise.all([api.getSelfDevelopment(), api.getSelfDevelopmentActivity()]);
    applySelfDevState(selfDev);
    renderActivity(events);
    if (state.selfDevRoot === "" && state.projectRoot !== "") setSelfDevRoot(state.projectRoot);
  } catch (error) {
    // A failed load ends the periodic reload; "Neu laden" starts it again.
    cancelReload();
    setStateLine(
      "self-development-state error",
      failureMessage(error, "Selbstentwicklung konnte nicht geladen werden."),
    );
  } finally {
    refresh.disabled = false;
  }
}

export function setSelfDevRoot(root: string): void {
  state.selfDevRoot = root.trim();
  element("self-dev-project-root-label").textContent =
    state.selfDevRoot === "" ? "Kein Projektordner gewählt." : `Projektordner: ${state.selfDevRoot}`;
}

export async function chooseSelfDevRoot(): Promise<void> {
  const chosen = await chooseFolder("Projektordner für Selbstentwicklung wählen");
  if (chosen === null) return;
  setSelfDevRoot(chosen);
  setStateLine("self-development-state", `Projektordner gewählt: ${chosen}`);
}

export async function saveIdeas(): Promise<void> {
  button("self-dev-start").disabled = true;
  button("self-dev-stop").disabled = true;
  setStateLine("self-development-state active", "Ideen werden gespeichert …");
  ideasEdited = false;
  try {
    applySelfDevState(await api.saveSelfDevelopmentIdeas(splitLines(ideasField().value)));
  } catch (error) {
    setStateLine("self-development-state error", failureMessage(error, "Ideen konnten nicht gespeichert werden."));
  } finally {
    button("self-dev-refresh").disabled = false;
    if (state.selfDevState !== null) setRunButtons(state.selfDevState);
  }
}

export async function startSelfDevelopment(): Promise<void> {
  button("self-dev-start").disabled = true;
  setStateLine("self-development-state active", "Selbstentwicklung wird gestartet …");
  const chosen = (id: string) => element<HTMLSelectElement>(id).value || null;
  try {
    applySelfDevState(
      await api.startSelfDevelopment({
        ideas: splitLines(ideasField().value),
        review_model: chosen("self-dev-review-model"),
        coding_model: chosen("self-dev-code-model"),
        project_root: state.selfDevRoot || state.projectRoot || null,
      }),
    );
  } catch (error) {
    // Start stays disabled until the next applied state.
    setStateLine(
      "self-development-state error",
      failureMessage(error, "Selbstentwicklung konnte nicht gestartet werden."),
    );
  }
}

export async function stopSelfDevelopment(): Promise<void> {
  button("self-dev-stop").disabled = true;
  setStateLine("self-development-state warning", "Stop angefordert …");
  try {
    applySelfDevState(await api.stopSelfDevelopment());
  } catch (error) {
    // Stop stays disabled until the next applied state.
    setStateLine(
      "self-development-state error",
      failureMessage(error, "Selbstentwicklung konnte nicht gestoppt werden."),
    );
  }
}

function attach(): void {
  for (const select of ROLE_SELECTS) {
    const list = element<HTMLSelectElement>(select.id);
    list.addEventListener("change", () => writeStored(select.key, list.value));
  }
  element("self-dev-refresh").addEventListener("click", () => void loadSelfDevelopment());
  element("self-dev-start").addEventListener("click", () => void startSelfDevelopment());
  element("self-dev-stop").addEventListener("click", () => void stopSelfDevelopment());
  element("self-dev-project-root").addEventListener("click", () => void chooseSelfDevRoot());
  const field = ideasField();
  field.addEventListener("input", () => {
    ideasEdited = true;
  });
  // Only typing since the last applied list is saved, never that list itself.
  field.addEventListener("change", () => {
    if (ideasEdited) void saveIdeas();
  });
}

export const view: ViewDescription = {
  key: "self-development",
  section,
  attach,
  load: { loaded: () => state.selfDevState !== null, run: loadSelfDevelopment },
  offers: { loadSelfDevelopment, fillRoleSelects, setSelfDevRoot, rememberReviewModels },
};
