import { describe, expect, it } from "vitest";
import { MessageFailure, type SettingParameter, type SettingValue } from "../../../src/api";
import {
  readControl,
  readEdited,
  readSettingText,
  settingChanges,
  type ControlReading,
} from "../../../src/views/settings/setting-values";

type Kind = SettingParameter["value_type"];

function setting(key: string, value_type: Kind, value: SettingValue, overrides: Partial<SettingParameter> = {}) {
  return {
    key,
    group: "runtime",
    name: key,
    value_type,
    restart_scope: "none",
    options: [],
    value,
    ...overrides,
  } as SettingParameter;
}

describe("reading a field's text", () => {
  const read: [Kind, string, SettingValue][] = [
    ["integer", "12", 12],
    ["integer", "12.7", 12],
    ["integer", "  -3abc", -3],
    ["integer", "+7", 7],
    ["number", "5.0", 5],
    ["number", " 2.5 ", 2.5],
    ["number", "-.5", -0.5],
    ["number", "1e3", 1000],
    ["string", "  llama  ", "llama"],
    ["string", "", ""],
    ["string_list", "a, b,\nc\r\n,, d ", ["a", "b", "c", "d"]],
    ["string_list", "", []],
    ["integer_list", "1, 2,\n3", [1, 2, 3]],
    ["integer_list", " 4.9 \r\n-1", [4, -1]],
    ["integer_list", "", []],
    ["boolean", "true", true],
    ["boolean", "false", false],
  ];
  it.each(read)("%s %j reads as %j", (kind, text, expected) => {
    expect(readSettingText({ key: "k", value_type: kind }, text)).toEqual(expected);
  });

  const refused: [Kind, string, string][] = [
    ["integer", "abc", "runtime.threads erwartet eine Ganzzahl."],
    ["integer", "", "runtime.threads erwartet eine Ganzzahl."],
    ["integer", "- 3", "runtime.threads erwartet eine Ganzzahl."],
    ["number", "", "runtime.threads erwartet eine Zahl."],
    ["number", "   ", "runtime.threads erwartet eine Zahl."],
    ["number", "5x", "runtime.threads erwartet eine Zahl."],
    ["number", "0x10", "runtime.threads erwartet eine Zahl."],
    ["number", "Infinity", "runtime.threads erwartet eine Zahl."],
    ["number", "1e999", "runtime.threads erwartet eine Zahl."],
    ["integer_list", "1, x, 3", "runtime.threads enthaelt keine Ganzzahl."],
  ];
  it.each(refused)("%s %j fails with %j", (kind, text, message) => {
    const reading = () => readSettingText({ key: "runtime.threads", value_type: kind }, text);
    expect(reading).toThrow(MessageFailure);
    expect(reading).toThrow(message);
  });

  it("reads a check box by its state and leaves a list with no chosen entry unread", () => {
    const box = { key: "runtime.gpu", value_type: "boolean" } as const;
    expect(readControl(box, { checked: true })).toBe(true);
    expect(readControl(box, { checked: false })).toBe(false);
    expect(readControl({ key: "runtime.mode", value_type: "string" }, { unchosen: true })).toBeUndefined();
    expect(readControl({ key: "runtime.ctx", value_type: "integer" }, { text: "4096" })).toBe(4096);
  });
});

describe("change detection", () => {
  const catalog = [
    setting("runtime.threads", "integer", 8, { restart_scope: "stack" }),
    setting("runtime.temperature", "number", 5, { restart_scope: "none" }),
    setting("server.host", "string", " 127.0.0.1 ", { restart_scope: "api" }),
    setting("models.extra", "string_list", ["a", "b"], { restart_scope: "install" }),
    setting("runtime.gpu_layers", "integer_list", [], { restart_scope: "install" }),
  ];

  it("sends only values whose JSON text changed, in catalogue order, with the widest scope", () => {
    const fields: Record<string, string> = {
      "runtime.threads": "12.7",
      "runtime.temperature": "5.0",
      "server.host": " 127.0.0.1 ",
      "models.extra": "a\nb",
      "runtime.gpu_layers": "",
    };
    const result = settingChanges(catalog, (entry) => readSettingText(entry, fields[entry.key] ?? ""));
    expect(JSON.stringify(result.changes)).toBe('{"runtime.threads":12,"server.host":"127.0.0.1"}');
    expect(result.widestScope).toBe("stack");
  });

  it.each([
    [{ "models.extra": "a,b,c", "runtime.threads": "9" }, "install"],
    [{ "runtime.threads": "9", "server.host": "localhost" }, "stack"],
    [{ "runtime.temperature": "0.7", "server.host": "localhost" }, "api"],
    [{ "runtime.temperature": "0.7" }, "none"],
  ] as const)("edits %j give the scope %s", (edits, scope) => {
    const fields: Record<string, string> = {
      "runtime.threads": "8",
      "runtime.temperature": "5",
      "server.host": "127.0.0.1",
      "models.extra": "a,b",
      "runtime.gpu_layers": "",
      ...edits,
    };
    const trimmedHost = catalog.map((entry) =>
      entry.key === "server.host" ? { ...entry, value: "127.0.0.1" } : entry,
    );
    const result = settingChanges(trimmedHost, (entry) => readSettingText(entry, fields[entry.key] ?? ""));
    expect(Object.keys(result.changes)).toEqual(catalog.map((entry) => entry.key).filter((key) => key in edits));
    expect(result.widestScope).toBe(scope);
  });

  it("finds nothing to send when no field changed or no control exists", () => {
    expect(settingChanges(catalog.slice(0, 2), (entry) => entry.value)).toEqual({ changes: {}, widestScope: null });
    expect(settingChanges(catalog, () => undefined).widestScope).toBeNull();
  });

  it("stops at an edited field that cannot be read, before anything is sent", () => {
    const read = (entry: SettingParameter) =>
      entry.key === "runtime.gpu_layers" ? readSettingText(entry, "x") : entry.value;
    expect(() => settingChanges(catalog, read)).toThrow("runtime.gpu_layers enthaelt keine Ganzzahl.");
  });

  // Each value as the form shows it; the reading rules would rewrite every one of them.
  const untouched: [Kind, SettingValue, ControlReading][] = [
    ["string", "  rand  ", { text: "  rand  " }],
    ["string_list", ["a,b", "c"], { text: "a,b\nc" }],
    ["string_list", ["", " x "], { text: "\n x " }],
    ["integer", 2.5, { text: "2.5" }],
    ["integer", 1e21, { text: "1e+21" }],
    ["integer", "abc", { text: "abc" }],
    ["string", "keine Option", { unchosen: true }],
  ];
  it.each(untouched)("leaves an untouched %s control holding %j alone", (kind, value, shown) => {
    const entry = setting("k", kind, value);
    const result = settingChanges([entry], (current) => readEdited(current, shown, shown));
    expect(result).toEqual({ changes: {}, widestScope: null });
  });

  it.each<[Kind, SettingValue, ControlReading, ControlReading, SettingValue | undefined]>([
    ["integer", "abc", { text: "abc" }, { text: "4" }, 4],
    ["string", "  rand  ", { text: "  rand  " }, { text: "  rand2 " }, "rand2"],
    ["integer", 2.5, { text: "2.5" }, { text: "2.7" }, 2],
    ["integer", 8, { text: "8" }, { text: "8.0" }, undefined],
    ["boolean", false, { checked: false }, { checked: true }, true],
  ])("an edited %s control holding %j is read by the rules", (kind, value, shown, now, sent) => {
    const entry = setting("k", kind, value);
    const { changes } = settingChanges([entry], (current) => readEdited(current, shown, now));
    expect(changes.k).toEqual(sent);
  });

  it("validates an edited number field that held a text", () => {
    const entry = setting("runtime.threads", "integer", "abc");
    expect(() => readEdited(entry, { text: "abc" }, { text: "abcd" })).toThrow(
      "runtime.threads erwartet eine Ganzzahl.",
    );
  });

  it("keeps a key named like an object's prototype as an ordinary entry", () => {
    const result = settingChanges([setting("__proto__", "string", "a")], () => "b");
    expect(JSON.stringify(result.changes)).toBe('{"__proto__":"b"}');
  });
});
