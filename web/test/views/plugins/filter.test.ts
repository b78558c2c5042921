import { describe, expect, it } from "vitest";
import type { PluginReport, PluginStatus } from "../../../src/api/records/plugins";
import { activationQuestion, countLine, pluginFilters, pluginMatches } from "../../../src/views/plugins/filter";

const plugin = (overrides: Partial<PluginStatus>): PluginStatus => ({
  name: "code-blocks",
  version: "1.2.0",
  description: "Farbige Codebloecke",
  entrypoint: "plugins/code.py",
  allowed_interfaces: ["chat.decorate", "ui.panel"],
  activation_requires_confirmation: false,
  active: false,
  state: "registriert",
  ...overrides,
});

describe("filter match", () => {
  const inactiveFree = plugin({});
  const activeConfirmed = plugin({ name: "Shell-Runner", active: true, activation_requires_confirmation: true });
  it.each<[string, [string, string, string], PluginStatus, boolean]>([
    ["no filter matches", ["", "all", "all"], inactiveFree, true],
    ['"aktiv" matches an inactive plugin too', ["aktiv", "all", "all"], inactiveFree, true],
    ['"inaktiv" does not match an active one', ["inaktiv", "all", "all"], activeConfirmed, false],
    ["the search ignores case and blanks at both ends", ["  SHELL-runner ", "all", "all"], activeConfirmed, true],
    ["the search looks at the version", ["1.2.0", "all", "all"], inactiveFree, true],
    ["the search looks at the entry point", ["plugins/code", "all", "all"], inactiveFree, true],
    ["the search looks at the state", ["registriert", "all", "all"], inactiveFree, true],
    ["the interfaces are joined with blanks", ["chat.decorate ui.panel", "all", "all"], inactiveFree, true],
    ["the fields are joined with blanks", ["farbige codebloecke plugins", "all", "all"], inactiveFree, true],
    ["a text that is nowhere", ["zzz", "all", "all"], inactiveFree, false],
    ['"Nur aktiv" drops an inactive plugin', ["", "active", "all"], inactiveFree, false],
    ['"Nur aktiv" keeps an active plugin', ["", "active", "all"], activeConfirmed, true],
    ['"Nur inaktiv" drops an active plugin', ["", "inactive", "all"], activeConfirmed, false],
    ['"Freigabepflichtig" drops a free plugin', ["", "all", "confirmed"], inactiveFree, false],
    ['"Freigabepflichtig" keeps one that needs it', ["", "all", "confirmed"], activeConfirmed, true],
    ['"Ohne Freigabe" drops one that needs it', ["", "all", "free"], activeConfirmed, false],
    ["all three together", ["shell", "active", "confirmed"], activeConfirmed, true],
  ])("%s", (_, [search, status, confirmation], value, expected) => {
    expect(pluginMatches(value, pluginFilters(search, status, confirmation))).toBe(expected);
  });
});

describe("count line", () => {
  const report = (plugins: number, active: string[]): PluginReport => ({
    active_plugins: active,
    plugins: Array.from({ length: plugins }, (_, index) => plugin({ name: `p${index}` })),
  });
  it.each<[string, PluginReport, number, string]>([
    ["all shown", report(3, ["p0"]), 3, "3 Plugins erkannt · 1 aktiv."],
    ["some shown", report(3, ["p0"]), 1, "1 von 3 Plugins angezeigt · 1 aktiv."],
    ["none of several shown", report(2, []), 0, "0 von 2 Plugins angezeigt · 0 aktiv."],
    ["an empty registry", report(0, []), 0, "0 Plugins erkannt · 0 aktiv."],
    [
      "the active number is the report's list, even when the badges disagree",
      report(1, ["x", "y"]),
      1,
      "1 Plugins erkannt · 2 aktiv.",
    ],
  ])("%s", (_, value, shown, line) => {
    expect(countLine(value, shown)).toBe(line);
  });
});

it("asks before an activation with name, description and what it changes", () => {
  expect(activationQuestion(plugin({ name: "shell", description: "Führt Befehle aus." }))).toBe(
    "shell wirklich aktivieren?\n\nFührt Befehle aus.\n\nDie Aktivierung ändert den Status des lokalen Plugins.",
  );
});
