import { describe, expect, it } from "vitest";
import {
  acceptChatDecorators,
  acceptChatStarters,
  acceptLinkPreviewInfo,
  acceptPluginPanels,
  acceptPluginReport,
  acceptPluginStatus,
} from "../../../src/api/records/plugins";
import { ACCEPTED, outcome, withMember, without } from "../helpers";

type Case = [name: string, run: () => unknown, expected: string];

const plugin = (overrides: Record<string, unknown> = {}) => ({
  name: "link-preview-plugin",
  version: "1",
  description: "",
  entrypoint: "e",
  allowed_interfaces: ["web.preview"],
  activation_requires_confirmation: true,
  active: false,
  state: "inactive",
  ...overrides,
});

const decorator = (overrides: Record<string, unknown> = {}) => ({
  plugin: "p",
  schema_version: 1,
  kind: "code-block",
  max_blocks: 5,
  show_language: true,
  copy_button: false,
  ...overrides,
});

const starter = (overrides: Record<string, unknown> = {}) => ({
  plugin: "p",
  schema_version: 1,
  kind: "message",
  role: "assistant",
  message: "Hallo",
  ...overrides,
});

const preview = (overrides: Record<string, unknown> = {}) => ({
  url: "u",
  final_url: "f",
  title: "t",
  description: "",
  site_name: "s",
  image_data_url: null,
  ...overrides,
});

describe("plugins", () => {
  const BAD_REPORT = "Die API hat einen ungueltigen Plugin-Bericht geliefert.";
  const BAD_STATUS = "Die API hat einen ungueltigen Plugin-Status geliefert.";
  const NO_PANELS = "Die API hat keine gültigen Plugin-Panels geliefert.";
  const BAD_PANEL = "Die API hat ein ungültiges Plugin-Panel geliefert.";
  const NO_DECORATORS = "Die API hat keine gueltigen Chat-Dekoratoren geliefert.";
  const BAD_DECORATOR = "Die API hat einen ungueltigen Chat-Dekorator geliefert.";
  const NO_STARTERS = "Die API hat keine gueltigen Chat-Startnachrichten geliefert.";
  const BAD_STARTER = "Die API hat eine ungueltige Chat-Startnachricht geliefert.";
  const BAD_PREVIEW = "Die API hat eine ungueltige Linkvorschau geliefert.";
  const cases: Case[] = [
    [
      "a report whose active list names no listed plugin",
      () => acceptPluginReport({ active_plugins: ["other"], plugins: [plugin()] }),
      ACCEPTED,
    ],
    [
      "a report with a bad plugin",
      () => acceptPluginReport({ active_plugins: [], plugins: [plugin({ active: "no" })] }),
      BAD_REPORT,
    ],
    [
      "a report with a numeric active plugin",
      () => acceptPluginReport({ active_plugins: [1], plugins: [] }),
      BAD_REPORT,
    ],
    [
      "a status with interfaces as a text",
      () => acceptPluginStatus(plugin({ allowed_interfaces: "web.preview" })),
      BAD_STATUS,
    ],
    ["panels", () => acceptPluginPanels([{ plugin: "p", title: "t", description: "", items: ["a"] }]), ACCEPTED],
    ["panels given as a record", () => acceptPluginPanels({}), NO_PANELS],
    ["a panel without items", () => acceptPluginPanels([{ plugin: "p", title: "t", description: "" }]), BAD_PANEL],
    ...(
      [
        [1, ACCEPTED],
        [50, ACCEPTED],
        [0, BAD_DECORATOR],
        [51, BAD_DECORATOR],
        [2.5, BAD_DECORATOR],
      ] as const
    ).map(([maxBlocks, expected]): Case => [
      `max_blocks ${maxBlocks}`,
      () => acceptChatDecorators([decorator({ max_blocks: maxBlocks })]),
      expected,
    ]),
    ["decorator schema_version 2", () => acceptChatDecorators([decorator({ schema_version: 2 })]), BAD_DECORATOR],
    ['decorator kind "Code-Block"', () => acceptChatDecorators([decorator({ kind: "Code-Block" })]), BAD_DECORATOR],
    ["decorators given as null", () => acceptChatDecorators(null), NO_DECORATORS],
    ["a starter of 2000 characters", () => acceptChatStarters([starter({ message: "x".repeat(2000) })]), ACCEPTED],
    [
      "a starter of 2000 characters and two blanks",
      () => acceptChatStarters([starter({ message: `${"x".repeat(2000)}  ` })]),
      BAD_STARTER,
    ],
    ["a starter of blanks only", () => acceptChatStarters([starter({ message: " \n\t " })]), BAD_STARTER],
    ['a starter with role "user"', () => acceptChatStarters([starter({ role: "user" })]), BAD_STARTER],
    ["a starter with schema_version 2", () => acceptChatStarters([starter({ schema_version: 2 })]), BAD_STARTER],
    ["starters given as a record", () => acceptChatStarters(starter()), NO_STARTERS],
    [
      "a preview with an image",
      () => acceptLinkPreviewInfo(preview({ image_data_url: "data:image/png;base64,AA" })),
      ACCEPTED,
    ],
    [
      "a preview without image_data_url",
      () => acceptLinkPreviewInfo(without(preview(), "image_data_url")),
      BAD_PREVIEW,
    ],
    ["a preview with a numeric title", () => acceptLinkPreviewInfo(withMember(preview(), "title", 1)), BAD_PREVIEW],
  ];
  it.each(cases)("%s", (_, run, expected) => expect(outcome(run)).toBe(expected));

  it("holds a starter's message trimmed", () => {
    const [accepted] = acceptChatStarters([starter({ message: "  Hallo Welt \n" })]);
    expect(accepted?.message).toBe("Hallo Welt");
  });
});
