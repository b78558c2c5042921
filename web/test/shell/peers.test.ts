/// <reference types="vite/client" />
import { beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import type { Peers } from "../../src/shell/peers";
import type { ViewDescription } from "../../src/shell/registry";
import { defineSection } from "../../src/shell/section";

// Both modules hold what the root connects; each test starts from a fresh copy.
async function fresh() {
  vi.resetModules();
  return {
    ...(await import("../../src/shell/peers")),
    ...(await import("../../src/shell/registry")),
  };
}

describe("peer slots", () => {
  beforeEach(() => vi.resetModules());

  it("gives harmless answers until connected, and fails the privileged runs, which would not have run", async () => {
    const { peers } = await fresh();
    expect(() => peers.renderInspector()).not.toThrow();
    await expect(peers.loadAgents()).resolves.toBeUndefined();
    expect(peers.toolLabel("workspace.read")).toBe("workspace.read");
    await expect(peers.runPrivilegedWorkflow("restart_stack")).rejects.toBeTypeOf("string");
    await expect(peers.runPrivilegedService("restart", "unit")).rejects.toBeTypeOf("string");
    await expect(peers.runPrivilegedTerminal("ls", "/")).rejects.toBeTypeOf("string");
  });

  it("calls what a part offered, and refuses a slot offered by two parts", async () => {
    const { peers, connectPeers } = await fresh();
    const loadAgents = vi.fn(async () => {});
    connectPeers({ loadAgents }, { toolLabel: (tool: string) => `label ${tool}` });
    await peers.loadAgents();
    expect(loadAgents).toHaveBeenCalledOnce();
    expect(peers.toolLabel("chat")).toBe("label chat");
    expect(() => connectPeers({ loadAgents: async () => {} })).toThrow(/loadAgents/);
  });
});

describe("every peer slot filled at load", () => {
  let offers: Partial<Peers>[] = [];
  // Loading every part once takes a while on a busy machine.
  beforeAll(async () => {
    offers = await partsOffers();
  }, 120_000);
  beforeEach(() => vi.resetModules());

  // What the root connects: the inspector's, the status bar's and every view's offers.
  async function partsOffers() {
    const views = import.meta.glob<{ view: ViewDescription }>("../../src/views/*/index.ts");
    const offers: Partial<Peers>[] = [
      (await import("../../src/inspector")).inspectorOffers,
      (await import("../../src/status-bar")).statusBarOffers,
    ];
    for (const load of Object.values(views)) offers.push((await load()).view.offers ?? {});
    return offers;
  }

  it("is what the parts offer together", async () => {
    const { connectPeers, requireEveryPeer } = await import("../../src/shell/peers");
    connectPeers(...offers);
    expect(() => requireEveryPeer()).not.toThrow();
  });

  it("stops the page, in one line naming the slots, when a part's offer leaves some out", async () => {
    const cases: [string, (keyof Peers)[]][] = [
      ["a view's load", ["loadWorkflows"]],
      ["an answer with a neutral default", ["isModelUnloading"]],
      ["the status bar's two", ["renderStatusBar", "renderFooterAgent"]],
    ];
    for (const [what, left] of cases) {
      vi.resetModules();
      const { connectPeers, requireEveryPeer } = await import("../../src/shell/peers");
      connectPeers(
        ...offers.map((offer) =>
          Object.fromEntries(Object.entries(offer).filter(([name]) => !left.includes(name as keyof Peers))),
        ),
      );
      expect(() => requireEveryPeer(), what).toThrow(
        new Error(`Peer slots not connected, no part offers them: ${left.join(", ")}.`),
      );
    }
  });
});

describe("view registry", () => {
  it("refuses a view registered twice or carrying another view's section", async () => {
    const { registerViews, registeredView } = await fresh();
    const chat = { key: "chat", section: defineSection("chat", "", []) } as const;
    expect(() => registerViews([chat, { ...chat }])).toThrow(/chat/);
    expect(() => registerViews([{ key: "agents", section: chat.section }])).toThrow(/agents/);
    registerViews([chat]);
    expect(registeredView("chat")).toBe(chat);
    expect(registeredView("unknown")).toBeUndefined();
  });
});
