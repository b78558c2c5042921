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
