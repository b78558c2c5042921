/** Loading the page: the template, the lookup, the wiring, the start-up sequence and the poll. */
import { isMessageFailure } from "../api";
import { NativeCommand, callNative } from "../platform/native";
import { changeBackgroundMode, setBackgroundToggle } from "./background";
import { element, lookupElements } from "./elements";
import { listenToNativeEvents } from "./events";
import { buildTemplate, lookupIds } from "./frame";
import {
  chooseView,
  dismissSideMenu,
  focusInView,
  handleSideMenuKey,
  keepNavigation,
  navigationButtons,
  revealFocused,
  showView,
  toggleSideMenu,
  watchTabKey,
} from "./navigation";
import { setNotice, setNoticeText } from "./notice";
import { peers } from "./peers";
import { pollStatus, refreshAll } from "./refresh";
import { registerViews, type ViewDescription } from "./registry";
import { requestShutdown } from "./shutdown";

export const POLL_INTERVAL_MS = 5000;

function wireFrame(doc: Document): void {
  for (const id of ["refresh", "settings-refresh", "settings-reload"]) {
    element(id).addEventListener("click", () => void refreshAll());
  }
  element("background-mode").addEventListener("change", () => void changeBackgroundMode());
  element("shutdown-workstation").addEventListener("click", () => void requestShutdown());
  element("topbar-new-chat").addEventListener("click", () => void peers.startNewChat());
  element("sidebar-new-chat").addEventListener("click", () => {
    const started = peers.startNewChat();
    showView("chat");
    // The new chat focuses its input while another view may still hide it,
    // and the "+" leaves with a slide-in menu: the input is focused once shown.
    void started.then(() => focusInView("chat", element("chat-input")));
  });
  element("inspector-toggle").addEventListener("click", () => {
    const inspector = element("workspace-inspector");
    const collapsed = inspector.classList.toggle("collapsed");
    element("inspector-toggle").setAttribute("aria-pressed", collapsed ? "false" : "true");
  });
  element("menu-toggle").addEventListener("click", toggleSideMenu);
  element("menu-backdrop").addEventListener("click", dismissSideMenu);
  doc.addEventListener("keydown", handleSideMenuKey);
  doc.addEventListener("keydown", watchTabKey, true);
  doc.addEventListener("keyup", watchTabKey, true);
  doc.addEventListener("focusin", revealFocused);
  for (const button of navigationButtons()) {
    button.addEventListener("click", () => chooseView(button.dataset.page || "chat"));
  }
}

/** The start-up sequence: services, background mode, the first full refresh, then the views' loads. */
export async function startPage(): Promise<void> {
  setNotice("active", "Lokale AI-Dienste werden geprüft …");
  try {
    const started = await callNative(NativeCommand.ensureWorkstationServices);
    if (started === true) setNoticeText("Lokale AI-Dienste wurden gestartet. Status wird geladen …");
    setBackgroundToggle((await callNative(NativeCommand.getBackgroundMode)) === true);
  } catch (error) {
    setBackgroundToggle(false);
    setNotice(
      "error",
      isMessageFailure(error) ? `Dienststart fehlgeschlagen: ${error.message}` : "Dienststart fehlgeschlagen.",
    );
  }
  await refreshAll();
  void peers.loadAgents();
  void peers.loadSelfDevelopment();
  void peers.loadPlugins();
  void peers.loadChatHistory();
}

/**
 * Runs once when the page document has been parsed, with every view of the
 * page; the peers are connected before.
 */
export function loadPage(doc: Document, views: readonly ViewDescription[]): void {
  const app = doc.getElementById("app");
  if (!app) throw new Error("Anwendungselement wurde nicht gefunden.");
  registerViews(views);
  const sections = views.map((view) => view.section);
  app.innerHTML = buildTemplate(sections);
  lookupElements(doc, lookupIds(sections));
  keepNavigation(doc);
  wireFrame(doc);
  for (const view of views) view.attach?.();
  peers.updateTrustNote();
  peers.refreshContextLabels();
  listenToNativeEvents();
  void startPage();
  setInterval(() => void pollStatus(), POLL_INTERVAL_MS);
  doc.addEventListener("visibilitychange", () => {
    if (!doc.hidden) void pollStatus();
  });
}
