/**
 * The page's frame: sidebar, top bar, view host, inspector column and status
 * bar. `buildTemplate` puts every view's section into it, in template order.
 */
import "./frame.css";
import type { ViewSection } from "./section";
import { TEMPLATE_ORDER, VIEWS } from "./views";

import { icon as ICON_ASSET } from "../../bundle-files.json";

/** The frame's own elements; the lookup begins with these two. */
export const LEADING_IDS = ["refresh", "notice"] as const;

export const FRAME_IDS = [
  "side-menu",
  "sidebar-new-chat",
  "chat-history-list",
  "sidebar-kernel-dot",
  "sidebar-system-label",
  "sidebar-system-detail",
  "menu-toggle",
  "page-subtitle",
  "page-title",
  "background-mode-control",
  "background-mode",
  "shutdown-workstation",
  "topbar-new-chat",
  "inspector-toggle",
  "menu-backdrop",
  "workspace-inspector",
  "inspector-title",
  "inspector-content",
  "footer-cpu",
  "footer-gpu",
  "footer-ram",
  "footer-model",
  "footer-agent",
  "footer-fastapi",
  "footer-llama",
  "footer-tokens",
] as const;

function navigation(): string {
  return VIEWS.map((view, index) =>
    index === 0
      ? `<button type="button" class="nav-button active" data-page="${view.key}" aria-current="page">${view.label}</button>`
      : `<button type="button" class="nav-button" data-page="${view.key}">${view.label}</button>`,
  ).join("");
}

const MENU_ICON =
  '<svg viewBox="0 0 24 24" width="24" height="24" aria-hidden="true" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round">' +
  '<path d="M4 7h16"/><path d="M4 12h16"/><path d="M4 17h16"/></svg>';

function sidebar(): string {
  return `<aside id="side-menu" class="app-sidebar side-menu" aria-label="Hauptnavigation">
<div class="sidebar-brand"><img src="${ICON_ASSET}" alt="" aria-hidden="true"><div><strong>Vantrel</strong><small>WORKSTATION</small></div></div>
<nav class="sidebar-nav">${navigation()}</nav>
<section class="sidebar-history" aria-label="Chat-Historie">
<div class="sidebar-history-heading"><span>Vergangene Chats</span><button type="button" id="sidebar-new-chat" title="Neuer Chat" aria-label="Neuer Chat">+</button></div>
<div id="chat-history-list" class="chat-history-list"><p>Noch keine Chats</p></div>
</section>
<div class="sidebar-system"><span id="sidebar-kernel-dot" class="system-dot offline"></span><div><strong id="sidebar-system-label">Systemstatus unbekannt</strong><small id="sidebar-system-detail">FastAPI n/a · llama.cpp n/a</small></div></div>
</aside>`;
}

function topbar(): string {
  return `<header class="workspace-topbar app-header">
<button type="button" id="menu-toggle" class="menu-toggle" aria-label="Navigation öffnen" aria-expanded="false">${MENU_ICON}</button>
<div class="topbar-heading"><p id="page-subtitle" class="eyebrow">Dein lokaler AI-Arbeitsbereich</p><h1 id="page-title">Chat</h1></div>
<div class="topbar-actions">
<label id="background-mode-control" class="topbar-mode-control" title="AI-Dienste bei CPU- und I/O-Konkurrenz nachrangig ausführen"><input type="checkbox" id="background-mode"><span>Hintergrund</span></label>
<button type="button" id="shutdown-workstation" class="shutdown-button" title="Alle AI-Dienste stoppen und Workstation vollständig beenden">AUS</button>
<button type="button" id="topbar-new-chat" class="secondary-button">Neuer Chat</button>
<button type="button" id="inspector-toggle" class="secondary-button" aria-pressed="true">Inspector</button>
<button type="button" id="refresh" class="refresh-button">Aktualisieren</button>
</div>
</header>`;
}

function inspector(): string {
  return `<aside id="workspace-inspector" class="workspace-inspector" aria-label="Inspector">
<div class="inspector-heading"><p class="eyebrow">Inspector</p><h2 id="inspector-title">Chat-Kontext</h2></div>
<div id="inspector-content" class="inspector-content"></div>
</aside>`;
}

function statusBar(): string {
  return `<footer class="global-footer" aria-live="polite">
<span id="footer-cpu">CPU n/a</span><span id="footer-gpu">GPU n/a</span><span id="footer-ram">RAM n/a</span><span id="footer-model">Modell n/a</span><span id="footer-agent">Agent n/a</span><span id="footer-fastapi" class="footer-status fail">FastAPI Fail</span><span id="footer-llama" class="footer-status fail">llama.cpp Fail</span><span id="footer-tokens">Token Gesamt 0</span>
</footer>`;
}

function viewSection(section: ViewSection): string {
  const classes = section.key === "chat" ? "page active" : "page";
  return `<section id="page-${section.key}" class="${classes}">${section.markup}</section>`;
}

/** Orders the sections as the template holds them; every view must be given once. */
export function orderSections(sections: readonly ViewSection[]): ViewSection[] {
  return TEMPLATE_ORDER.map((key) => {
    const matching = sections.filter((section) => section.key === key);
    if (matching.length !== 1) throw new Error(`Ansicht ${key} fehlt in der Vorlage.`);
    return matching[0] as ViewSection;
  });
}

export function buildTemplate(sections: readonly ViewSection[]): string {
  const views = orderSections(sections).map(viewSection).join("");
  return `<div class="app-shell">${sidebar()}<div class="workspace-shell">${topbar()}<div id="menu-backdrop" class="menu-backdrop"></div><div class="workspace-body"><div class="page-host">${views}</div>${inspector()}</div>${statusBar()}</div></div>`;
}

/** Every id the page looks up at load, in lookup order, each once. */
export function lookupIds(sections: readonly ViewSection[]): string[] {
  const ids = [...LEADING_IDS, ...FRAME_IDS, ...orderSections(sections).flatMap((section) => section.ids)];
  return [...new Set(ids)];
}
