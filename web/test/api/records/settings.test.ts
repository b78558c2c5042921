import { describe, expect, it } from "vitest";
import { acceptHardwareProfile, acceptSettingsCatalog } from "../../../src/api/records/settings";
import { ACCEPTED, outcome, without } from "../helpers";

type Case = [name: string, run: () => unknown, expected: string];

const setting = (overrides: Record<string, unknown> = {}) => ({
  key: "server.api_port",
  group: "server",
  name: "API-Port",
  value_type: "integer",
  restart_scope: "api",
  options: [],
  value: 8090,
  ...overrides,
});

const hardware = (overrides: Record<string, unknown> = {}) => ({
  cpu_model: "x",
  logical_threads: 8,
  ram_total_bytes: 1e10,
  gpu_name: null,
  gpu_type: null,
  compute_backend: "vulkan",
  applied: false,
  recommendations: [{ key: "a.b", value: true, reason: "r" }],
  ...overrides,
});

describe("settings and hardware profile", () => {
  const NO_CATALOG = "Die API hat keinen gueltigen Einstellungskatalog geliefert.";
  const BAD_SETTING = "Die API hat einen ungueltigen Einstellungsparameter geliefert.";
  const NO_PROFILE = "Die API hat kein gueltiges Hardwareprofil geliefert.";
  const BAD_RECOMMENDATION = "Die API hat eine ungueltige Hardwareempfehlung geliefert.";
  const catalog = (settings: unknown, protectedGroups: unknown = ["paths"]) => ({
    settings,
    protected_groups: protectedGroups,
  });
  const cases: Case[] = [
    ["a catalogue", () => acceptSettingsCatalog(catalog([setting()])), ACCEPTED],
    ["settings not a list", () => acceptSettingsCatalog(catalog({})), NO_CATALOG],
    [
      "a protected group that is no text, beside a bad setting",
      () => acceptSettingsCatalog(catalog([setting({ value: null })], [1])),
      NO_CATALOG,
    ],
    ...(
      [
        ["a text list value", ["a", "b"], ACCEPTED],
        ["an integer list value", [1, 2], ACCEPTED],
        ["an empty list value", [], ACCEPTED],
        ["a boolean value", false, ACCEPTED],
        ["a null value", null, BAD_SETTING],
        ["a list mixing texts and numbers", ["a", 1], BAD_SETTING],
        ["a list of 1.5 and 2", [1.5, 2], BAD_SETTING],
        ["a record value", {}, BAD_SETTING],
      ] as const
    ).map(([name, value, expected]): Case => [
      name,
      () => acceptSettingsCatalog(catalog([setting({ value })])),
      expected,
    ]),
    [
      "a boolean setting holding a text",
      () => acceptSettingsCatalog(catalog([setting({ value_type: "boolean", value: "yes" })])),
      ACCEPTED,
    ],
    [
      'value_type "Boolean"',
      () => acceptSettingsCatalog(catalog([setting(), setting({ value_type: "Boolean" })])),
      BAD_SETTING,
    ],
    ['value_type "float"', () => acceptSettingsCatalog(catalog([setting({ value_type: "float" })])), BAD_SETTING],
    ['restart_scope "all"', () => acceptSettingsCatalog(catalog([setting({ restart_scope: "all" })])), BAD_SETTING],
    ["a setting without options", () => acceptSettingsCatalog(catalog([without(setting(), "options")])), BAD_SETTING],
    ["a profile", () => acceptHardwareProfile(hardware({ gpu_name: "RX" })), ACCEPTED],
    ["a profile without gpu_name", () => acceptHardwareProfile(without(hardware(), "gpu_name")), NO_PROFILE],
    ["recommendations not a list", () => acceptHardwareProfile(hardware({ recommendations: null })), NO_PROFILE],
    [
      "a text thread count beside a bad recommendation",
      () => acceptHardwareProfile(hardware({ logical_threads: "8", recommendations: [{}] })),
      NO_PROFILE,
    ],
    [
      "a recommendation holding a list",
      () => acceptHardwareProfile(hardware({ recommendations: [{ key: "k", value: [1], reason: "" }] })),
      BAD_RECOMMENDATION,
    ],
    [
      "a recommendation holding null",
      () => acceptHardwareProfile(hardware({ recommendations: [{ key: "k", value: null, reason: "" }] })),
      BAD_RECOMMENDATION,
    ],
    [
      "a recommendation holding a text",
      () => acceptHardwareProfile(hardware({ recommendations: [{ key: "k", value: "v", reason: "" }] })),
      ACCEPTED,
    ],
  ];
  it.each(cases)("%s", (_, run, expected) => expect(outcome(run)).toBe(expected));
});
