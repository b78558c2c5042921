import { beforeEach, describe, expect, it, vi } from "vitest";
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
