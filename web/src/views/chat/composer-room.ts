/**
 * The message list's least height: 220 px where the view area has room for
 * it between the rows above the list and the composer, less where it has
 * not, so that the composer (input, "Senden", "Stoppen") shows whole with the
 * chat scrolled to its top. The rows' heights follow the window's width and
 * their texts (the trust note, the state line, the status bar's lines), so
 * the stylesheet alone cannot know them; this measures them whenever one of
 * them or the view area changes its size.
 */
import { element } from "../../shell/elements";

const LIST_LEAST_PX = 220;

function fit(host: HTMLElement, list: HTMLElement, composer: HTMLElement): void {
  // A hidden view has no boxes; it is fitted again when it shows.
  if (composer.getClientRects().length === 0) return;
  const area = host.getBoundingClientRect();
  const padding = parseFloat(getComputedStyle(host).paddingBottom) || 0;
  const visibleBottom = area.top + host.clientTop + host.clientHeight - padding;
  // Measured as if the view area were scrolled to its top.
  const bottom = composer.getBoundingClientRect().bottom + host.scrollTop - list.getBoundingClientRect().height;
  const least = `${Math.max(0, Math.min(LIST_LEAST_PX, Math.floor(visibleBottom - bottom)))}px`;
  const panel = list.parentElement;
  if (panel && panel.style.getPropertyValue("--chat-list-least") !== least) {
    panel.style.setProperty("--chat-list-least", least);
  }
}

/** Keeps the list's least height fitted to the view area and the rows around the list. */
export function watchComposerRoom(): void {
  const list = element("chat-messages");
  const composer = element("chat-form");
  const host = list.closest<HTMLElement>(".page-host");
  if (!host || typeof ResizeObserver !== "function") return;
  const sizes = new ResizeObserver(() => fit(host, list, composer));
  const panel = list.parentElement;
  const heading = list.closest(".page")?.firstElementChild;
  for (const watched of [host, heading, ...(panel ? [...panel.children] : [])]) {
    if (watched instanceof Element && watched !== list) sizes.observe(watched);
  }
}
