import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";

// The reads of a healthy stack; each test decides which render step fails.
const status = {
  project: "Vantrel Workstation",
  version: "1.0.10",
  runtime: { installed: true, active_model: "m", llama_running: true, api_running: true, total_tokens: 0 },
  system_metrics: {
    cpu_usage_percent: 1,
    gpu_usage_percent: null,
    ram_used_bytes: 1,
    ram_total_bytes: 2,
    ram_usage_percent: 50,
  },
  models: [],
};

vi.mock("../../src/api", async (original) => ({
  ...(await original<typeof import("../../src/api")>()),
  api: {
    getStatus: vi.fn(async () => status),
    getInstallationPlan: async () => ({ actions: [] }),
    getEditableSettings: async () => ({ settings: [], protected_groups: [] }),
  },
}));

vi.mock("../../src/platform/bridge", () => ({
  invoke: async (command: string) => (command === "plugin:app|version" ? "1.0.10" : false),
}));

interface FakeElement {
  className: string;
  textContent: string;
  disabled: boolean;
  checked: boolean;
  title: string;
  classList: { toggle(): boolean };
  replaceChildren(): void;
}

// Just enough of each element for the refresh and the start-up to write to.
function fakeElement(): FakeElement {
  return {
    className: "",
    textContent: "",
    disabled: false,
    checked: false,
    title: "",
    classList: { toggle: () => false },
    replaceChildren: () => undefined,
  };
}

const IDS = [
  "refresh",
  "notice",
  "diagnostic-summary",
  "overview",
  "models",
  "version",
  "send-chat",
  "settings",
  "background-mode",
  "background-mode-control",
];

const elements = new Map(IDS.map((id) => [id, fakeElement()]));
const loads = { loadAgents: vi.fn(), loadSelfDevelopment: vi.fn(), loadPlugins: vi.fn(), loadChatHistory: vi.fn() };
const STEPS = ["renderStatusCards", "showDiagnosis", "renderSettingsCatalog", "renderInspector"] as const;
let failingStep = "";
const renderStatusBar = vi.fn();

// The shell is loaded once (it is slow to load on a busy machine); each case chooses the step that fails.
let loaded: ReturnType<typeof importShell> | null = null;
function loadShell() {
  loaded ??= importShell();
  return loaded;
}

async function importShell() {
  const { lookupElements } = await import("../../src/shell/elements");
  lookupElements({ getElementById: (id: string) => elements.get(id) ?? null } as unknown as Document, IDS);
  const { connectPeers } = await import("../../src/shell/peers");
  const steps = Object.fromEntries(
    STEPS.map((step) => [
      step,
      () => {
        if (step === failingStep) throw new Error("render step failed");
      },
    ]),
  );
  connectPeers({ ...steps, renderStatusBar }, loads);
  return {
    ...(await import("../../src/shell/refresh")),
    ...(await import("../../src/shell/start")),
    ...(await import("../../src/shell/state")),
    api: (await import("../../src/api")).api,
  };
}

describe("a full refresh whose render step throws", () => {
  let shell: Awaited<ReturnType<typeof loadShell>>;
  beforeAll(async () => {
    shell = await loadShell();
  }, 60000);

  it.each(STEPS)(
    "%s: the button comes back, the notice names the failure, the start-up loads still start",
    async (step) => {
      failingStep = step;
      for (const load of Object.values(loads)) load.mockClear();
      elements.get("notice")!.textContent = "";

      await expect(shell.refreshAll()).resolves.toBeUndefined();
      expect(elements.get("refresh")?.disabled).toBe(false);
      expect([elements.get("notice")?.className, elements.get("notice")?.textContent]).toEqual([
        "notice error",
        "Aktualisierung fehlgeschlagen: Unbekannter Fehler",
      ]);

      await shell.startPage();
      expect(elements.get("refresh")?.disabled).toBe(false);
      for (const load of Object.values(loads)) expect(load).toHaveBeenCalledOnce();
    },
  );
});

describe("the status poll", () => {
  let shell: Awaited<ReturnType<typeof loadShell>>;
  beforeAll(async () => {
    shell = await loadShell();
  }, 60000);
  afterEach(() => {
    vi.unstubAllGlobals();
    vi.mocked(shell.api.getStatus).mockImplementation(async () => status);
  });

  /** The next status reads wait until the test settles them. */
  function slowStatus() {
    const pending: { resolve(report: typeof status): void; reject(reason: unknown): void }[] = [];
    vi.mocked(shell.api.getStatus).mockImplementation(
      () =>
        new Promise((resolve, reject) => {
          pending.push({ resolve, reject });
        }),
    );
    return pending;
  }

  it("sends no round while a read waits, applies the slow answer, then reads again", async () => {
    vi.stubGlobal("document", { hidden: false });
    failingStep = "";
    const reads = vi.mocked(shell.api.getStatus);
    reads.mockClear();
    renderStatusBar.mockClear();
    const pending = slowStatus();

    const first = shell.pollStatus();
    await Promise.all([shell.pollStatus(), shell.pollStatus(), shell.pollStatus()]);
    expect(reads).toHaveBeenCalledOnce();
    // The waiting read is not cancelled: its answer is shown when it comes.
    expect(reads.mock.calls[0]).toEqual([]);
    const slow = { ...status, project: "late" };
    pending[0]!.resolve(slow);
    await first;
    expect(renderStatusBar).toHaveBeenLastCalledWith(slow);
    expect(shell.state.lastStatus).toBe(slow);

    // A failed read frees the next round too, and shows nothing.
    const next = shell.pollStatus();
    expect(reads).toHaveBeenCalledTimes(2);
    pending[1]!.reject("connection refused");
    await next;
    expect(renderStatusBar).toHaveBeenCalledOnce();
    const third = shell.pollStatus();
    expect(reads).toHaveBeenCalledTimes(3);
    pending[2]!.resolve(status);
    await third;
    expect(renderStatusBar).toHaveBeenLastCalledWith(status);
  });

  it("reads nothing while the document is hidden", async () => {
    vi.stubGlobal("document", { hidden: true });
    const reads = vi.mocked(shell.api.getStatus);
    reads.mockClear();
    await shell.pollStatus();
    expect(reads).not.toHaveBeenCalled();
  });
});
