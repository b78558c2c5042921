/**
 * Link preview cards under a chat turn: while the link-preview plugin is on,
 * up to three addresses of the turn are previewed through the local API and
 * shown together once all requests have ended; a card opens its address in
 * the desktop's browser.
 */
import { api, isMessageFailure, type LinkPreviewInfo } from "../../api";
import { NativeCommand, callNative } from "../../platform/native";
import { h } from "../../shell/dom";
import { state } from "../../shell/state";
import { setChatState } from "./conversation";
import { extractPreviewUrls, linkPreviewsEnabled, previewImageSource } from "./preview-urls";

export async function addLinkPreviews(turn: HTMLElement, text: string): Promise<void> {
  if (!linkPreviewsEnabled(state.pluginReport)) return;
  const addresses = extractPreviewUrls(text);
  if (addresses.length === 0) return;
  const block = h("div", { className: "chat-link-previews" });
  turn.append(block);
  const answers = await Promise.allSettled(addresses.map((address) => api.getLinkPreview(address)));
  // Failed previews leave no trace.
  for (const answer of answers) if (answer.status === "fulfilled") block.append(previewCard(answer.value));
  // The list keeps its end in view on its own while it follows it; a
  // reader scrolled up stays where they are.
  if (block.childElementCount === 0) block.remove();
}

function previewCard(preview: LinkPreviewInfo): HTMLElement {
  const card = h("button", {
    className: "chat-link-preview",
    title: `${preview.final_url} im externen Browser oeffnen`,
    attrs: { type: "button" },
  });
  const picture = previewImageSource(preview.image_data_url, location);
  if (picture !== null) card.append(h("img", { attrs: { src: picture, alt: "", loading: "lazy" } }));
  const content = h(
    "div",
    { className: "chat-link-preview-content" },
    h("small", { text: preview.site_name }),
    h("strong", { text: preview.title }),
  );
  if (preview.description !== "") content.append(h("span", { text: preview.description }));
  card.append(content);
  card.addEventListener("click", () => void openPreview(preview.final_url));
  return card;
}

async function openPreview(url: string): Promise<void> {
  try {
    await callNative(NativeCommand.openExternalUrl, { url });
  } catch (error) {
    // The native command's own German text is meant for display here.
    setChatState(isMessageFailure(error) ? error.message : String(error));
  }
}
