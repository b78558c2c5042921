/**
 * The chat panel's fit to the view area, so that the composer (input,
 * "Senden", "Stoppen") shows whole with the chat scrolled to its top: the
 * message list keeps its least height of 220 px where the view area has room
 * for it between the rows above the list and the composer, and less where it
 * has not; the panel's own least height gives way where the rows above the
 * panel are taller than it allows for. The rows' heights follow the window's
 * width and their texts (the trust note, the state line, the status bar's
 * lines, long agent and model names), so the stylesheet alone cannot know
 * them; this measures them whenever one of them or the view area changes its
 * size, and whenever the chat shows.
 */
import { element } from "../../shell/elements";

const LIST_LEAST_PX = 220;

function setPixels(panel: HTMLElement, name: string, value: number): void {
  const text = `${Math.floor(value)}px`;
  if (panel.style.getPropertyValue(name) !== text) panel.style.setProperty(name, text);
}

function fit(host: HTMLElement, panel: HTMLElement, list: HTMLElement, composer: HTMLElement): void {
  // A hidden view has no boxes; it is fitted again when it shows.
  if (composer.getClientRects().length === 0) return;
  const area = host.getBoundingClientRect();
  const padding = parseFloat(getComputedStyle(host).paddingBottom) || 0;
  // Measured as if the view area were scrolled to its top.
  const visibleBottom = area.top + host.clientTop + host.clientHeight - padding - host.scrollTop;
  const box = composer.getBoundingClientRect();
  const panelBox = panel.getBoundingClientRect();
  const withoutList = box.bottom - list.getBoundingClientRect().height;
  setPixels(panel, "--chat-list-least", Math.max(0, Math.min(LIST_LEAST_PX, visibleBottom - withoutList)));
  // The panel ends at the latest where the composer still shows.
  setPixels(panel, "--chat-panel-most", visibleBottom - panelBox.top + (panelBox.bottom - box.bottom));
}

/** Keeps the panel fitted to the view area and the rows around the list. */
export function watchComposerRoom(): void {
  const list = element("chat-messages");
  const composer = element("chat-form");
  const host = list.closest<HTMLElement>(".page-host");
  if (!host || typeof ResizeObserver !== "function") return;
  const panel = list.parentElement;
  if (!panel) return;
  const refit = () => fit(host, panel, list, composer);
  const sizes = new ResizeObserver(refit);
  // A view area resized while another view was shown is measured when the
  // chat shows again: its rows may then have the sizes last reported, and
  // no size change tells.
  const view = list.closest(".page");
  if (view) new MutationObserver(refit).observe(view, { attributes: true, attributeFilter: ["class"] });
  const heading = view?.firstElementChild;
  for (const watched of [host, heading, ...panel.children]) {
    if (watched instanceof Element && watched !== list) sizes.observe(watched);
  }
}
