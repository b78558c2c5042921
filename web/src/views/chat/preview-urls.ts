/**
 * Link previews from data alone: whether they are on, which addresses of a
 * turn get one, and which preview pictures the page may show.
 */
import { LINK_PREVIEW_PLUGIN, type PluginReport } from "../../api";

export const PREVIEW_INTERFACE = "web.preview";
export const MAX_PREVIEWS = 3;

/** On while the link-preview plugin is active with the preview interface. */
export function linkPreviewsEnabled(report: PluginReport | null): boolean {
  return (
    report?.plugins.some(
      (plugin) =>
        plugin.name === LINK_PREVIEW_PLUGIN && plugin.active && plugin.allowed_interfaces.includes(PREVIEW_INTERFACE),
    ) ?? false
  );
}

const CANDIDATE = /https?:\/\/[^\s<>"']*/giu;
const TRAILING_PUNCTUATION = new Set(")],.;:!?}");

/**
 * The candidate without the run of closing punctuation at its end, found by
 * walking back from the end: an expression anchored at the end would be tried
 * at every position of a long run that does not reach it.
 */
function withoutTrailingPunctuation(candidate: string): string {
  let end = candidate.length;
  while (end > 0 && TRAILING_PUNCTUATION.has(candidate.charAt(end - 1))) end -= 1;
  return candidate.slice(0, end);
}

/** The first three distinct web addresses of a text, each in its serialized form. */
export function extractPreviewUrls(text: string): string[] {
  const found: string[] = [];
  for (const [candidate] of text.matchAll(CANDIDATE)) {
    const address = parseWebAddress(withoutTrailingPunctuation(candidate));
    if (address === null || found.includes(address)) continue;
    found.push(address);
    if (found.length === MAX_PREVIEWS) break;
  }
  return found;
}

function parseWebAddress(candidate: string): string | null {
  let url: URL;
  try {
    url = new URL(candidate);
  } catch {
    return null;
  }
  if ((url.protocol !== "http:" && url.protocol !== "https:") || url.host === "") return null;
  return url.href;
}

/**
 * The picture address a preview card may load: a data: image, or an address
 * of a source the page's policy admits (the page's own scheme and host, and
 * the asset sources). Anything else is left out rather than handed to the web view.
 */
export function previewImageSource(address: string | null, page: { protocol: string; host: string }): string | null {
  if (address === null) return null;
  if (/^data:image\//iu.test(address)) return address;
  let url: URL;
  try {
    url = new URL(address);
  } catch {
    return null;
  }
  const ownOrigin = page.host !== "" && url.protocol === page.protocol && url.host === page.host;
  const assetSource = url.protocol === "asset:" || (url.protocol === "http:" && url.host === "asset.localhost");
  return ownOrigin || assetSource ? url.href : null;
}
