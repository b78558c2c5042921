import { describe, expect, it } from "vitest";
import { buildTemplate, lookupIds } from "../../src/shell/frame";
import type { ViewSection } from "../../src/shell/section";
import { section as agents } from "../../src/views/agents/section";
import { section as automation } from "../../src/views/automation/section";
import { section as chat } from "../../src/views/chat/section";
import { section as codeReview } from "../../src/views/code-review/section";
import { section as control } from "../../src/views/control/section";
import { section as knowledge } from "../../src/views/knowledge/section";
import { section as modelsPage } from "../../src/views/models-page/section";
import { section as plugins } from "../../src/views/plugins/section";
import { section as selfDevelopment } from "../../src/views/self-development/section";
import { section as terminal } from "../../src/views/terminal/section";
import { section as tools } from "../../src/views/tools/section";

const SECTIONS: ViewSection[] = [
  terminal,
  chat,
  agents,
  modelsPage,
  knowledge,
  tools,
  control,
  automation,
  selfDevelopment,
  plugins,
  codeReview,
];

function idsIn(markup: string): string[] {
  return [...markup.matchAll(/\sid="([^"]+)"/g)].map((match) => match[1] as string);
}

describe("page template", () => {
  const template = buildTemplate(SECTIONS);
  const templateIds = idsIn(template);

  it("holds each id once and looks up exactly its ids apart from the view sections", () => {
    expect(new Set(templateIds).size).toBe(templateIds.length);
    const lookups = lookupIds(SECTIONS);
    expect(lookups.slice(0, 2)).toEqual(["refresh", "notice"]);
    const viewSections = new Set(SECTIONS.map((section) => `page-${section.key}`));
    expect([...lookups].sort()).toEqual(templateIds.filter((id) => !viewSections.has(id)).sort());
    // The elements the modules work with; a container no code touches carries no id.
    expect(lookups).toHaveLength(149);
  });

  it("places the view sections in template order, only the chat shown", () => {
    const sections = [...template.matchAll(/<section id="(page-[^"]+)" class="([^"]+)"/g)].map((m) => [m[1], m[2]]);
    expect(sections).toEqual([
      ["page-chat", "page active"],
      ["page-agents", "page"],
      ["page-models-page", "page"],
      ["page-knowledge", "page"],
      ["page-tools", "page"],
      ["page-control", "page"],
      ["page-automation", "page"],
      ["page-self-development", "page"],
      ["page-plugins", "page"],
      ["page-code-review", "page"],
      ["page-terminal", "page"],
    ]);
  });

  it("refuses a missing or doubled view", () => {
    expect(() => buildTemplate(SECTIONS.slice(1))).toThrow();
    expect(() => buildTemplate([...SECTIONS, terminal])).toThrow();
  });
});
