/** Switching views and the slide-in side menu. */
import { element } from "./elements";
import { peers } from "./peers";
import { registeredView } from "./registry";
import { state } from "./state";
import { TEMPLATE_ORDER, viewHeading } from "./views";

let viewSections: HTMLElement[] = [];
let navButtons: HTMLElement[] = [];

/** Keeps the view sections and navigation buttons found at load. */
export function keepNavigation(doc: Document): void {
  viewSections = TEMPLATE_ORDER.map((key) => doc.getElementById(`page-${key}`)).filter(
    (section): section is HTMLElement => section !== null,
  );
  navButtons = [...doc.querySelectorAll<HTMLElement>(".nav-button")];
}

export function navigationButtons(): readonly HTMLElement[] {
  return navButtons;
}

export function setSideMenuOpen(open: boolean): void {
  element("side-menu").classList.toggle("open", open);
  element("menu-backdrop").classList.toggle("open", open);
  element("menu-toggle").setAttribute("aria-expanded", open ? "true" : "false");
}

/** In the narrow layout the menu is a panel over the page, and only there is its button shown. */
function menuSlidesIn(): boolean {
  return element("menu-toggle").getClientRects().length > 0;
}

function slideInMenuOpen(): boolean {
  return element("side-menu").classList.contains("open") && menuSlidesIn();
}

const TABBABLE = "button, input, select, textarea, summary, a[href], [tabindex]:not([tabindex='-1'])";

/** What Tab reaches inside `root` now, in document order. */
function tabbableIn(root: HTMLElement): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>(TABBABLE)].filter(
    (node) => !node.matches(":disabled") && node.getClientRects().length > 0,
  );
}

/**
 * The menu button's action. The open panel covers the button, so focus goes
 * into the panel (its first navigation button).
 */
export function toggleSideMenu(): void {
  const open = !element("side-menu").classList.contains("open");
  setSideMenuOpen(open);
  if (open && menuSlidesIn()) navButtons[0]?.focus();
}

/** Closing by Escape or the backdrop: focus goes back to the menu button. */
export function dismissSideMenu(): void {
  const wasOpen = slideInMenuOpen();
  setSideMenuOpen(false);
  if (wasOpen) element("menu-toggle").focus();
}

/** While the slide-in menu is open, Escape closes it and Tab stays inside it. */
export function handleSideMenuKey(event: KeyboardEvent): void {
  if (!slideInMenuOpen()) return;
  if (event.key === "Escape") {
    event.preventDefault();
    dismissSideMenu();
    return;
  }
  // With Shift held GTK reports Tab as ISO_Left_Tab, which has no key name here.
  if (event.key !== "Tab" && event.code !== "Tab") return;
  const menu = element("side-menu");
  const controls = tabbableIn(menu);
  const first = controls[0];
  const last = controls.at(-1);
  if (!first || !last) return;
  const active = document.activeElement;
  const inside = active instanceof Node && menu.contains(active);
  // From outside the panel, or past either end, Tab comes round to the other end.
  let target: HTMLElement | null = null;
  if (!inside) target = event.shiftKey ? last : first;
  else if (event.shiftKey && active === first) target = last;
  else if (!event.shiftKey && active === last) target = first;
  if (!target) return;
  event.preventDefault();
  target.focus();
}

/**
 * Focus for a view chosen from the slide-in menu, whose button leaves with
 * the panel: the view's first control, else its heading.
 */
function focusView(key: string): void {
  const section = viewSections.find((candidate) => candidate.id === `page-${key}`);
  if (!section) return;
  const control = tabbableIn(section)[0];
  if (control) {
    focusControl(control);
    return;
  }
  const heading = section.querySelector<HTMLElement>("h1, h2, h3");
  if (!heading) return;
  heading.tabIndex = -1;
  heading.focus();
}

/**
 * Focuses `control` of the view shown; when it cannot take focus (disabled,
 * say), the view's first control or heading does, so focus never stays on a
 * control of a closed menu.
 */
export function focusInView(key: string, control: HTMLElement): void {
  if (state.currentView !== key) return;
  focusControl(control);
  if (document.activeElement !== control) focusView(key);
}

/** Whether the focus moving now is moved by Tab: set while the key is down. */
let tabbing = false;

/** Watches Tab, in the capture phase so that it is known before any handler moves focus. */
export function watchTabKey(event: KeyboardEvent): void {
  if (event.type === "keyup") tabbing = false;
  // With Shift held GTK reports Tab as ISO_Left_Tab, which has no key name here.
  else tabbing = event.key === "Tab" || event.code === "Tab";
}

/**
 * Scrolls the view area as little as needed to show `target` whole, or its
 * top where it is taller than the area; nothing else scrolls.
 */
function revealInViewArea(target: HTMLElement): void {
  const area = target.closest<HTMLElement>(".page-host");
  if (!area) return;
  const box = target.getBoundingClientRect();
  const top = area.getBoundingClientRect().top + area.clientTop;
  const bottom = top + area.clientHeight;
  if (box.bottom > bottom) area.scrollTop += Math.min(box.bottom - bottom, box.top - top);
  else if (box.top < top) area.scrollTop -= top - box.top;
}

/**
 * A control reached with Tab is brought wholly into the view area: the
 * browser scrolls only until part of it shows, which can leave a tall field
 * mostly under the status bar. Focus that comes back with the window, or by
 * a click, leaves the scrolling alone, and only the view area ever scrolls.
 */
export function revealFocused(event: FocusEvent): void {
  const target = event.target;
  if (tabbing && target instanceof HTMLElement) revealInViewArea(target);
}

/**
 * Moves the focus to `control` for the user (the chat input after an answer,
 * say) and shows it whole: the browser's own scrolling would stop once part
 * of it shows. A control outside the view area scrolls as the browser does.
 */
export function focusControl(control: HTMLElement): void {
  if (!control.closest(".page-host")) {
    control.focus();
    return;
  }
  control.focus({ preventScroll: true });
  if (document.activeElement === control) revealInViewArea(control);
}

/** A navigation button's action. */
export function chooseView(key: string): void {
  const fromMenu = slideInMenuOpen();
  showView(key);
  if (fromMenu) focusView(key);
}

/** Loads a view's data the first time it is shown, and again after a failed load. */
function firstShowLoad(key: string): void {
  const load = registeredView(key)?.load;
  if (load && !load.loaded()) void load.run();
}

/** Shows the view of `key`; an unknown key shows no view under the fallback title. */
export function showView(key: string): void {
  state.currentView = key;
  for (const section of viewSections) section.classList.toggle("active", section.id === `page-${key}`);
  for (const button of navButtons) {
    const current = button.dataset.page === key;
    button.classList.toggle("active", current);
    if (current) button.setAttribute("aria-current", "page");
    else button.removeAttribute("aria-current");
  }
  const heading = viewHeading(key);
  element("page-title").textContent = heading.title;
  element("page-subtitle").textContent = heading.subtitle;
  setSideMenuOpen(false);
  element("topbar-new-chat").hidden = key !== "chat";
  firstShowLoad(key);
  peers.renderInspector();
}
