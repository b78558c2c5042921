// The file dialogs and the text-file writer of the framework's extensions.
// Failures reject with the bridge's plain text, as every command does.
import { invoke } from "./bridge";

/**
 * Runs one file dialog of `kind` ("open" or "save") and gives what it
 * answered. When it closes, focus goes back to `returnTo`, by default the
 * control that had it when the dialog opened: the native window takes the
 * focus away from the page, and a control in a menu that closed meanwhile
 * has none to keep, so its caller names the entry it belongs to.
 */
export async function fileDialog(
  kind: "open" | "save",
  options: Record<string, unknown>,
  returnTo: HTMLElement | null = focusedControl(),
): Promise<unknown> {
  try {
    return await invoke<unknown>(`plugin:dialog|${kind}`, { options });
  } finally {
    if (returnTo?.isConnected === true) returnTo.focus();
  }
}

function focusedControl(): HTMLElement | null {
  const active = document.activeElement;
  return active instanceof HTMLElement && active !== document.body ? active : null;
}

/**
 * Opens the folder dialog (folders only, one choice); null when nothing was
 * chosen. A dialog that fails counts as closed without a choice: every
 * caller then changes nothing.
 */
export async function chooseFolder(title: string): Promise<string | null> {
  try {
    const picked = await fileDialog("open", { title, directory: true, multiple: false });
    return typeof picked === "string" ? picked : null;
  } catch {
    return null;
  }
}

/** Opens the save dialog; null when nothing was chosen. */
export async function chooseSavePath(title: string, defaultPath: string): Promise<string | null> {
  const picked = await fileDialog("save", { title, defaultPath });
  return typeof picked === "string" ? picked : null;
}

/** Writes `text` as UTF-8 to `path`, which the writer admits or refuses. */
export async function writeTextFile(path: string, text: string): Promise<void> {
  await invoke("plugin:fs|write_text_file", new TextEncoder().encode(text), {
    headers: { path: encodeURIComponent(path), options: "{}" },
  });
}
