// The file dialogs and the text-file writer of the framework's extensions.
// Failures reject with the bridge's plain text, as every command does.
import { invoke } from "./bridge";

/**
 * Opens the folder dialog (folders only, one choice); null when nothing was
 * chosen. A dialog that fails counts as closed without a choice: every
 * caller then changes nothing.
 */
export async function chooseFolder(title: string): Promise<string | null> {
  try {
    const picked = await invoke<unknown>("plugin:dialog|open", {
      options: { title, directory: true, multiple: false },
    });
    return typeof picked === "string" ? picked : null;
  } catch {
    return null;
  }
}

/** Opens the save dialog; null when nothing was chosen. */
export async function chooseSavePath(title: string, defaultPath: string): Promise<string | null> {
  const picked = await invoke<unknown>("plugin:dialog|save", { options: { title, defaultPath } });
  return typeof picked === "string" ? picked : null;
}

/** Writes `text` as UTF-8 to `path`, which the writer admits or refuses. */
export async function writeTextFile(path: string, text: string): Promise<void> {
  await invoke("plugin:fs|write_text_file", new TextEncoder().encode(text), {
    headers: { path: encodeURIComponent(path), options: "{}" },
  });
}
