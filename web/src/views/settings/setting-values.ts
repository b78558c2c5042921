/**
 * Reading the settings form back into values, and finding what a save has to
 * send. Pure: a control is handed in as what it shows.
 */
import { MessageFailure, type RestartScope, type SettingParameter, type SettingValue } from "../../api";

/** What a control shows: a check box's state, a field's text, or a list with no chosen entry. */
export type ControlReading = { checked: boolean } | { text: string } | { unchosen: true };

const INTEGER = /^\s*[+-]?\d+/;
const DECIMAL = /^\s*[+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?\s*$/;

/** The leading decimal integer of `text` ("12.7" gives 12), or null when it starts with none. */
export function leadingInteger(text: string): number | null {
  const match = INTEGER.exec(text);
  return match ? Number.parseInt(match[0], 10) : null;
}

function listPieces(text: string): string[] {
  return text
    .split(/\r?\n|,/)
    .map((piece) => piece.trim())
    .filter((piece) => piece !== "");
}

/** The value a field's text stands for, by the setting's type; a text that fits none fails with its message. */
export function readSettingText(setting: Pick<SettingParameter, "key" | "value_type">, text: string): SettingValue {
  const { key } = setting;
  switch (setting.value_type) {
    case "boolean":
      // Only a selection list gives a boolean setting a text.
      return text === "true";
    case "integer": {
      const value = leadingInteger(text);
      if (value === null) throw new MessageFailure(`${key} erwartet eine Ganzzahl.`);
      return value;
    }
    case "number": {
      // A blank field is no number: saving it as 0 would lose the value unasked.
      const value = DECIMAL.test(text) ? Number(text) : Number.NaN;
      if (!Number.isFinite(value)) throw new MessageFailure(`${key} erwartet eine Zahl.`);
      return value;
    }
    case "string_list":
      return listPieces(text);
    case "integer_list":
      return listPieces(text).map((piece) => {
        const value = leadingInteger(piece);
        if (value === null) throw new MessageFailure(`${key} enthaelt keine Ganzzahl.`);
        return value;
      });
    case "string":
      return text.trim();
  }
}

/** The value a control stands for; undefined for a list whose value is none of its options and was never chosen. */
export function readControl(
  setting: Pick<SettingParameter, "key" | "value_type">,
  reading: ControlReading,
): SettingValue | undefined {
  if ("unchosen" in reading) return undefined;
  if ("checked" in reading) return reading.checked;
  return readSettingText(setting, reading.text);
}

/**
 * The value of a control the user edited; undefined while it still shows
 * what the page put there, so that an untouched setting is neither read nor
 * sent and stays on the service exactly as it came.
 */
export function readEdited(
  setting: Pick<SettingParameter, "key" | "value_type">,
  shown: ControlReading,
  now: ControlReading,
): SettingValue | undefined {
  return JSON.stringify(now) === JSON.stringify(shown) ? undefined : readControl(setting, now);
}

/** From the widest restart scope to the narrowest. */
const SCOPE_ORDER: readonly RestartScope[] = ["install", "stack", "api", "none"];

export interface SettingChanges {
  /** Flat dotted keys with their new values, in catalogue order. */
  changes: Record<string, SettingValue>;
  /** The widest restart scope among the changed settings, or null when nothing changed. */
  widestScope: RestartScope | null;
}

/**
 * The settings whose value read differs from the catalogue's, compared by
 * their JSON text; `read` gives undefined for a setting to leave alone. All
 * are read before anything is sent, so an unreadable field stops the save.
 */
export function settingChanges(
  settings: readonly SettingParameter[],
  read: (setting: SettingParameter) => SettingValue | undefined,
): SettingChanges {
  // No prototype: a key such as "__proto__" stays an ordinary entry.
  const changes: Record<string, SettingValue> = Object.create(null) as Record<string, SettingValue>;
  const scopes = new Set<RestartScope>();
  for (const setting of settings) {
    const value = read(setting);
    if (value === undefined || JSON.stringify(value) === JSON.stringify(setting.value)) continue;
    changes[setting.key] = value;
    scopes.add(setting.restart_scope);
  }
  return { changes, widestScope: SCOPE_ORDER.find((scope) => scopes.has(scope)) ?? null };
}
