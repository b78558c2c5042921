import { describe, expect, it } from "vitest";
import type { SettingParameter, SettingsCatalog } from "../../src/api";
import { chatLockRule, maxLoadedModelsOf, versionsMatch } from "../../src/shell/rules";
import { VIEWS, viewHeading } from "../../src/shell/views";

describe("versionsMatch", () => {
  it("holds only for equal texts with a non-blank program version", () => {
    const cases: [string, string, boolean][] = [
      ["1.0.10", "1.0.10", true],
      ["1.0.10", "1.0.10 ", false],
      [" 1.0.10", "1.0.10", false],
      ["1.0.10", "1.0.9", false],
      ["1.0.10-RC", "1.0.10-rc", false],
      ["", "", false],
      ["  ", "  ", false],
      [" 1.0.10", " 1.0.10", true],
    ];
    for (const [program, apiVersion, match] of cases) {
      expect(versionsMatch(program, apiVersion), JSON.stringify([program, apiVersion])).toBe(match);
    }
  });
});

describe("maxLoadedModelsOf", () => {
  const setting = (key: string, value: unknown): SettingParameter =>
    ({
      key,
      group: "runtime",
      name: key,
      value_type: "integer",
      restart_scope: "none",
      options: [],
      value,
    }) as SettingParameter;
  const catalog = (...settings: SettingParameter[]): SettingsCatalog => ({ settings, protected_groups: [] });

  it("takes a number value and falls back to 1 otherwise", () => {
    expect(maxLoadedModelsOf(catalog(setting("runtime.gpu", 9), setting("runtime.max_loaded_models", 3)))).toBe(3);
    expect(maxLoadedModelsOf(catalog(setting("runtime.max_loaded_models", 0)))).toBe(0);
    for (const value of [null, "3", true, [2]]) {
      expect(maxLoadedModelsOf(catalog(setting("runtime.max_loaded_models", value))), JSON.stringify(value)).toBe(1);
    }
    expect(maxLoadedModelsOf(catalog(setting("runtime.gpu", 4)))).toBe(1);
  });
});

describe("chat lock rule", () => {
  it("locks while one model may be loaded and a run is active or stopping", () => {
    const run = (active: boolean, stop_requested: boolean) => ({
      active,
      stop_requested,
      checkpoint: "",
      ideas: [],
      log: [],
    });
    const cases: [number, boolean, boolean, boolean][] = [
      [1, true, false, true],
      [1, false, true, true],
      [0, true, false, true],
      [1, false, false, false],
      [2, true, true, false],
      [1.5, true, false, false],
    ];
    for (const [max, active, stopping, locked] of cases) {
      expect(chatLockRule(max, run(active, stopping)), JSON.stringify([max, active, stopping])).toBe(locked);
    }
  });
});

describe("view table", () => {
  it("gives each key its heading and unknown keys the fallback", () => {
    expect(VIEWS.map((view) => view.key)).toEqual([
      "chat",
      "agents",
      "models-page",
      "knowledge",
      "tools",
      "automation",
      "self-development",
      "plugins",
      "code-review",
      "terminal",
      "control",
    ]);
    expect(viewHeading("control")).toEqual({
      title: "Einstellungen",
      subtitle: "Status, Diagnose, Release und Konfiguration",
    });
    for (const key of ["", "settings", "page-chat", "Chat"]) {
      expect(viewHeading(key), key).toEqual({ title: "Vantrel Workstation", subtitle: "Lokale Workstation" });
    }
  });
});
