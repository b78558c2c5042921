import { beforeAll, describe, expect, it, vi } from "vitest";
import { buildTemplate, lookupIds } from "../../src/shell/frame";
import type { ViewDescription } from "../../src/shell/registry";
import type { ViewSection } from "../../src/shell/section";
import { VIEWS } from "../../src/shell/views";

// The sections come from the composition root itself: whatever views it
// registers are the views the page is built from.
const registration = vi.hoisted(() => ({ views: [] as readonly ViewDescription[] }));
vi.mock("../../src/shell/start", () => ({
  loadPage: (_doc: Document, views: readonly ViewDescription[]) => {
    registration.views = views;
  },
}));

function idsIn(markup: string): string[] {
  return [...markup.matchAll(/\sid="([^"]+)"/g)].map((match) => match[1] as string);
}

describe("page template", () => {
  let sections: ViewSection[] = [];
  let template = "";
  beforeAll(async () => {
    vi.stubGlobal("document", {});
    await import("../../src/main");
    vi.unstubAllGlobals();
    sections = registration.views.map((view) => view.section);
    template = buildTemplate(sections);
  });

  it("holds each id once and looks up exactly its ids apart from the view sections", () => {
    const templateIds = idsIn(template);
    expect(new Set(templateIds).size).toBe(templateIds.length);
    const lookups = lookupIds(sections);
    expect(lookups.slice(0, 2)).toEqual(["refresh", "notice"]);
    const viewSections = new Set(sections.map((section) => `page-${section.key}`));
    expect([...lookups].sort()).toEqual(templateIds.filter((id) => !viewSections.has(id)).sort());
  });

  it("holds a section for every view of the navigation", () => {
    const templateIds = new Set(idsIn(template));
    expect(VIEWS.map((view) => `page-${view.key}`).filter((id) => !templateIds.has(id))).toEqual([]);
    expect(sections.map((section) => section.key).sort()).toEqual(VIEWS.map((view) => view.key).sort());
  });

  it("places the view sections in template order, only the chat shown", () => {
    const placed = [...template.matchAll(/<section id="(page-[^"]+)" class="([^"]+)"/g)].map((m) => [m[1], m[2]]);
    expect(placed).toEqual([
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
    expect(() => buildTemplate(sections.slice(1))).toThrow();
    expect(() => buildTemplate([...sections, sections[0] as ViewSection])).toThrow();
  });
});
