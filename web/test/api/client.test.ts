import { describe, expect, it } from "vitest";
import { API_PORT_KEY, type PortStorage } from "../../src/api/address";
import type { ChatRequest } from "../../src/api/bodies";
import { createApiClient, type ApiClient } from "../../src/api/client";
import { MessageFailure } from "../../src/api/failure";
import type { ChatStreamEvent } from "../../src/api/records/chats";
import { FakeBridge } from "./fake-bridge";

function storageWith(port?: string): PortStorage & { values: Map<string, string> } {
  const values = new Map<string, string>(port === undefined ? [] : [[API_PORT_KEY, port]]);
  return { values, getItem: (key) => values.get(key) ?? null, setItem: (key, value) => void values.set(key, value) };
}

/** No body read but the one asked together with the send, before the head came. */
function onlyTheReadAskedWithTheSend(bridge: FakeBridge): boolean {
  const names = bridge.names();
  const reads = names.filter((name) => name === "plugin:http|fetch_read_body");
  return (
    reads.length === 1 && names.indexOf("plugin:http|fetch_read_body") === names.indexOf("plugin:http|fetch_send") + 1
  );
}

function setup(port?: string) {
  const bridge = new FakeBridge();
  const storage = storageWith(port);
  const api = createApiClient({ invoke: bridge.invoke, storage });
  return { bridge, storage, api };
}

/** The failure of `promise`: a message failure's text, or the bare rejection value. */
async function failureOf(promise: Promise<unknown>): Promise<unknown> {
  try {
    await promise;
  } catch (error) {
    return error instanceof MessageFailure ? { message: error.message } : error;
  }
  throw new Error("the operation succeeded");
}

const chatRequest: ChatRequest = {
  message: "Hallo",
  model: null,
  history: [{ role: "user", content: "vorher", sources: [] }],
  project_root: null,
  include_self_workspace: true,
  web_queries: ["a"],
  web_urls: [],
  agent: "main",
};

const noEvents = () => undefined;

type OperationRow = [
  name: string,
  call: (api: ApiClient) => Promise<unknown>,
  method: string,
  path: string,
  timeout: number | undefined,
  body: string | null,
  errorStart: string,
  nullAnswer: string | null,
];

// One operation per row, kept as a table.
// prettier-ignore
const OPERATIONS: OperationRow[] = [
  ["getStatus", (a) => a.getStatus(), "GET", "/status", 3000, null, "Statusabfrage fehlgeschlagen (HTTP 500).", "Die API hat ungültige Statusdaten geliefert."],
  ["getChatHistory", (a) => a.getChatHistory(), "GET", "/chat/history", 3000, null, "Chat-Historie konnte nicht geladen werden: ", "Die API hat keine gueltige Chat-Historie geliefert."],
  ["saveChat", (a) => a.saveChat("id 1/2", "Titel", [{ role: "user", content: "x", extra: 1 }]), "PUT", "/chat/history/id%201%2F2", undefined, '{"title":"Titel","messages":[{"role":"user","content":"x","extra":1}]}', "Chat konnte nicht gespeichert werden: ", "Die API hat einen ungueltigen gespeicherten Chat geliefert."],
  ["deleteChat", (a) => a.deleteChat("c1"), "DELETE", "/chat/history/c1", undefined, null, "Chat konnte nicht geloescht werden: ", null],
  ["getInstallationPlan", (a) => a.getInstallationPlan(), "GET", "/installation/plan", 5000, null, "Diagnose fehlgeschlagen (HTTP 500).", "Die API hat ungültige Diagnosedaten geliefert."],
  ["getEditableSettings", (a) => a.getEditableSettings(), "GET", "/settings/editable", 3000, null, "Einstellungen konnten nicht geladen werden: ", "Die API hat keinen gueltigen Einstellungskatalog geliefert."],
  ["saveEditableSettings", (a) => a.saveEditableSettings({ "server.api_port": 8091, "models.list": ["a"] }), "PUT", "/settings/editable", undefined, '{"changes":{"server.api_port":8091,"models.list":["a"]}}', "Einstellungen konnten nicht gespeichert werden: ", "Die API hat keinen gueltigen Einstellungskatalog geliefert."],
  ["getHardwareProfile", (a) => a.getHardwareProfile(), "GET", "/settings/hardware-profile", 15000, null, "Hardwareanalyse fehlgeschlagen: ", "Die API hat kein gueltiges Hardwareprofil geliefert."],
  ["applyHardwareProfile", (a) => a.applyHardwareProfile(), "POST", "/settings/hardware-profile/apply", undefined, null, "Hardwareprofil konnte nicht gespeichert werden: ", "Die API hat kein gueltiges Hardwareprofil geliefert."],
  ["getAgents", (a) => a.getAgents(), "GET", "/agents", 3000, null, "Agenten konnten nicht geladen werden: ", "Die API hat keinen gültigen Agentenbericht geliefert."],
  ["authorizeAgent", (a) => a.authorizeAgent("coder"), "POST", "/agents/coder/authorize", undefined, '{"confirmed":true}', "Agent konnte nicht freigegeben werden: ", "Die API hat ungültige Agentendaten geliefert."],
  ["revokeAgent", (a) => a.revokeAgent("coder"), "POST", "/agents/coder/revoke", undefined, null, "Agentenfreigabe konnte nicht entzogen werden: ", "Die API hat ungültige Agentendaten geliefert."],
  ["updateAgent", (a) => a.updateAgent("coder", { approval_required: true, allowed_tools: ["chat"], description: "d", role: "r" }), "PUT", "/agents/coder", undefined, '{"role":"r","description":"d","allowed_tools":["chat"],"approval_required":true}', "Agent konnte nicht gespeichert werden: ", "Die API hat ungültige Agentendaten geliefert."],
  ["inspectWorkspace", (a) => a.inspectWorkspace("/home/u/p"), "POST", "/workspace/inspect", undefined, '{"root":"/home/u/p"}', "Projektzugriff abgelehnt: ", "Die API hat ungültige Projektdaten geliefert."],
  ["readWorkspaceFile", (a) => a.readWorkspaceFile("/p", "src/a.ts"), "POST", "/workspace/read", undefined, '{"root":"/p","relative_path":"src/a.ts"}', "Dateizugriff abgelehnt: ", "Die API hat ungültige Dateidaten geliefert."],
  ["indexWorkspace", (a) => a.indexWorkspace("/p"), "POST", "/workspace/index", undefined, '{"root":"/p"}', "Projektindex fehlgeschlagen: ", "Die API hat ungültige Projektindexdaten geliefert."],
  ["executeTerminal", (a) => a.executeTerminal("  ls -l \n", "/p"), "POST", "/terminal/execute", undefined, '{"command":"ls -l","working_directory":"/p"}', "Befehl abgelehnt: ", "Ungültige Terminalantwort."],
  ["getSelfDevelopmentActivity", (a) => a.getSelfDevelopmentActivity(), "GET", "/workspace/self/development/activity", 3000, null, "Activity-Log konnte nicht geladen werden: ", "Die API hat ein ungueltiges Activity-Log geliefert."],
  ["getWorkflows", (a) => a.getWorkflows(), "GET", "/workflows", 3000, null, "Automationen konnten nicht geladen werden: ", "Die API hat einen ungültigen Automationskatalog geliefert."],
  ["runWorkflow", (a) => a.runWorkflow("status_audit"), "POST", "/workflows/status_audit/run", undefined, '{"confirmed":false}', "Automation abgelehnt: ", "Die API hat ein ungültiges Automationsergebnis geliefert."],
  ["installModel", (a) => a.installModel("qwen 7b", "/m/q.gguf"), "POST", "/models/qwen%207b/install", undefined, '{"source":"/m/q.gguf"}', "Modellinstallation fehlgeschlagen: ", "Die API hat ungültige Modellinstallationsdaten geliefert."],
  ["updateModel", (a) => a.updateModel("qwen", "/m/q.gguf"), "POST", "/models/qwen/update", undefined, '{"source":"/m/q.gguf"}', "Modellaktualisierung fehlgeschlagen: ", "Die API hat ungültige Modellinstallationsdaten geliefert."],
  ["unloadModel", (a) => a.unloadModel("qwen"), "POST", "/models/qwen/unload", undefined, null, "Modell konnte nicht entladen werden: ", null],
  ["getPluginReport", (a) => a.getPluginReport(), "GET", "/plugins", 3000, null, "Plugin-Bericht konnte nicht geladen werden: ", "Die API hat einen ungueltigen Plugin-Bericht geliefert."],
  ["getPluginPanels", (a) => a.getPluginPanels(), "GET", "/plugins/ui", 3000, null, "Plugin-Panels konnten nicht geladen werden: ", "Die API hat keine gültigen Plugin-Panels geliefert."],
  ["getChatDecorators", (a) => a.getChatDecorators(), "GET", "/plugins/chat-decorators", 3000, null, "Chat-Dekoratoren konnten nicht geladen werden: ", "Die API hat keine gueltigen Chat-Dekoratoren geliefert."],
  ["getChatStarters", (a) => a.getChatStarters(), "GET", "/plugins/chat-starters", 3000, null, "Chat-Startnachrichten konnten nicht geladen werden: ", "Die API hat keine gueltigen Chat-Startnachrichten geliefert."],
  ["getLinkPreview", (a) => a.getLinkPreview("https://example.org/a"), "POST", "/plugins/link-preview-plugin/link-preview", 15000, '{"url":"https://example.org/a","confirmed":false}', "Linkvorschau konnte nicht geladen werden: ", "Die API hat eine ungueltige Linkvorschau geliefert."],
  ["activatePlugin", (a) => a.activatePlugin("p1", true), "POST", "/plugins/p1/activate?confirmed=true", undefined, '{"confirmed":true}', "Plugin konnte nicht aktiviert werden: ", "Die API hat einen ungueltigen Plugin-Status geliefert."],
  ["activatePlugin unconfirmed", (a) => a.activatePlugin("p1", false), "POST", "/plugins/p1/activate?confirmed=false", undefined, '{"confirmed":false}', "Plugin konnte nicht aktiviert werden: ", "Die API hat einen ungueltigen Plugin-Status geliefert."],
  ["deactivatePlugin", (a) => a.deactivatePlugin("p1"), "POST", "/plugins/p1/deactivate", undefined, null, "Plugin konnte nicht deaktiviert werden: ", "Die API hat einen ungueltigen Plugin-Status geliefert."],
  ["getSelfDevelopment", (a) => a.getSelfDevelopment(), "GET", "/workspace/self/development", 3000, null, "Selbstentwicklungsstatus konnte nicht geladen werden: ", "Die API hat einen ungueltigen Selbstentwicklungszustand geliefert."],
  ["saveSelfDevelopmentIdeas", (a) => a.saveSelfDevelopmentIdeas(["a", "b"]), "POST", "/workspace/self/development/ideas", undefined, '{"ideas":["a","b"]}', "Selbstentwicklungs-Ideen konnten nicht gespeichert werden: ", "Die API hat einen ungueltigen Selbstentwicklungszustand geliefert."],
  ["startSelfDevelopment", (a) => a.startSelfDevelopment({ project_root: null, coding_model: "c", review_model: null, ideas: ["a"] }), "POST", "/workspace/self/development/start", undefined, '{"ideas":["a"],"review_model":null,"coding_model":"c","project_root":null}', "Selbstentwicklung konnte nicht gestartet werden: ", "Die API hat einen ungueltigen Selbstentwicklungszustand geliefert."],
  ["stopSelfDevelopment", (a) => a.stopSelfDevelopment(), "POST", "/workspace/self/development/stop", undefined, null, "Selbstentwicklung konnte nicht angehalten werden: ", "Die API hat einen ungueltigen Selbstentwicklungszustand geliefert."],
  ["runSelfReview", (a) => a.runSelfReview({ coding_model: null, review_model: "r", source_name: "a.py", source_code: "x=1", objective: "o" }), "POST", "/workspace/self/review", undefined, '{"objective":"o","source_code":"x=1","source_name":"a.py","review_model":"r","coding_model":null}', "Selbstkontrolle fehlgeschlagen: ", "Die API hat ungueltige Selbstkontrolldaten geliefert."],
  ["runReleaseUpdate", (a) => a.runReleaseUpdate(), "POST", "/release/update", undefined, '{"confirmed":true}', "Release-Update fehlgeschlagen: ", "Ungültiges Release-Update-Ergebnis."],
  ["generateLlmPlan", (a) => a.generateLlmPlan(), "POST", "/installation/plan/generate", undefined, null, "LLM-Planerzeugung fehlgeschlagen: ", "Die API hat einen ungültigen LLM-Maßnahmenplan geliefert."],
  ["validatePlan", (a) => a.validatePlan([{ action: " a", component: "c", note: 1 }]), "POST", "/installation/plan/validate", undefined, '{"actions":[{"action":" a","component":"c","note":1}]}', "Planvalidierung fehlgeschlagen: ", "Die API hat eine ungültige Planvalidierung geliefert."],
  ["streamChat", (a) => a.streamChat(chatRequest, new AbortController().signal, noEvents), "POST", "/chat/stream", undefined, JSON.stringify(chatRequest), "Chatanfrage fehlgeschlagen: ", "Der Chat-Stream enthält ungültige Daten."],
];

describe("the 39 operations", () => {
  it.each(OPERATIONS)("%s sends its request", async (_, call, method, path, timeout, body) => {
    const { bridge, api } = setup();
    bridge.answerWith({ status: 200, body: "null" });
    await call(api).catch(() => undefined);
    expect(bridge.requests).toEqual([
      {
        method,
        url: `http://127.0.0.1:8090${path}`,
        headers: body === null ? [] : [["Content-Type", "application/json"]],
        body,
        connectTimeout: timeout,
        hasTimeout: timeout !== undefined,
      },
    ]);
  });

  it.each(OPERATIONS)("%s reports an error answer", async (_, call, _method, _path, _timeout, _body, errorStart) => {
    const { bridge, api } = setup();
    bridge.answerWith({ status: 500, body: '{"detail":"Dienst kaputt"}' });
    const whole = errorStart.endsWith(").");
    expect(await failureOf(call(api))).toEqual({ message: whole ? errorStart : `${errorStart}Dienst kaputt` });
    if (whole) expect(onlyTheReadAskedWithTheSend(bridge)).toBe(true);
  });

  it.each(OPERATIONS)("%s hands the answer to its record", async (name, call, ...rest) => {
    const nullAnswer = rest[5];
    const { bridge, api } = setup();
    // A body that every record refuses: null, or for the stream one event of null.
    bridge.answerWith({ status: 200, body: name === "streamChat" ? "data: null\n\n" : "null" });
    if (nullAnswer === null) {
      await expect(call(api)).resolves.toBeUndefined();
      expect(bridge.names()).not.toContain("plugin:http|fetch_read_body");
    } else {
      expect(await failureOf(call(api))).toEqual({ message: nullAnswer });
    }
  });
});

describe("error answers", () => {
  it.each([
    ["a detail text", '{"detail":"Nicht erlaubt"}', "Nicht erlaubt"],
    ["an empty detail text", '{"detail":""}', ""],
    ["a detail list of msg records", '{"detail":[{"msg":"a","loc":["body"]},{"msg":"b"}]}', "a; b"],
    ["an empty detail list", '{"detail":[]}', ""],
    ["list entries without msg", '{"detail":["x",3,{"loc":1},[1]]}', '"x"; 3; {"loc":1}; [1]'],
    ["a msg that is not a text", '{"detail":[{"msg":{"de":"x"}}]}', '{"de":"x"}'],
    ["a body that is not JSON", "<html>Forbidden</html>", "HTTP 403"],
    ["an empty body", "", "HTTP 403"],
    ["a detail that is a number", '{"detail":5}', "HTTP 403"],
    ["a detail that is null", '{"detail":null}', "HTTP 403"],
    ["a record without detail", '{"error":"x"}', "HTTP 403"],
    ["an array body", '[{"detail":"x"}]', "HTTP 403"],
  ])("%s", async (_, body, detail) => {
    const { bridge, api } = setup();
    bridge.answerWith({ status: 403, body });
    expect(await failureOf(api.getAgents())).toEqual({ message: `Agenten konnten nicht geladen werden: ${detail}` });
  });

  it("gives the status alone when the error body cannot be read", async () => {
    const { bridge, api } = setup();
    bridge.answerWith({ status: 422, body: '{"detail":"x"}' });
    bridge.readFailure = "connection reset";
    expect(await failureOf(api.getWorkflows())).toEqual({
      message: "Automationen konnten nicht geladen werden: HTTP 422",
    });
  });

  it("gives the status of an error answer that has no body", async () => {
    const { bridge, api } = setup();
    bridge.answerWith({ status: 304, body: '{"detail":"x"}' });
    expect(await failureOf(api.getAgents())).toEqual({ message: "Agenten konnten nicht geladen werden: HTTP 304" });
    expect(onlyTheReadAskedWithTheSend(bridge)).toBe(true);
  });
});

describe("successful answers", () => {
  const statusReport = {
    project: "vantrel",
    version: "1.0.10",
    runtime: { installed: true, active_model: "", llama_running: false, api_running: true, total_tokens: 0 },
    system_metrics: {
      cpu_usage_percent: null,
      gpu_usage_percent: null,
      ram_used_bytes: 1,
      ram_total_bytes: 2,
      ram_usage_percent: 50,
    },
    models: [],
  };

  it("asks for a small body together with the send, and the one piece ends it", async () => {
    const { bridge, api } = setup();
    bridge.answerWith({ status: 200, body: JSON.stringify(statusReport) });
    expect((await api.getStatus()).version).toBe("1.0.10");
    expect(bridge.names()).toEqual(["plugin:http|fetch", "plugin:http|fetch_send", "plugin:http|fetch_read_body"]);
  });

  it("reads a body in pieces, a character split between two of them", async () => {
    const { bridge, api } = setup();
    const bytes = new TextEncoder().encode(JSON.stringify({ ...statusReport, project: "Größe" }));
    const at = bytes.indexOf(0xc3) + 1;
    bridge.answerWith({ status: 200, body: [bytes.slice(0, at), bytes.slice(at)] });
    expect((await api.getStatus()).project).toBe("Größe");
  });

  it("refuses an empty or unreadable body with the JSON reader's text", async () => {
    const unreadable = { message: "Die API hat keine lesbare JSON-Antwort geliefert." };
    for (const answer of [{ status: 204 }, { status: 200, body: "" }, { status: 200, body: "{" }]) {
      const { bridge, api } = setup();
      bridge.answerWith(answer);
      expect(await failureOf(api.getAgents()), JSON.stringify(answer)).toEqual(unreadable);
    }
  });

  it("deletes a chat and unloads a model without reading the body, also on 204", async () => {
    for (const status of [200, 204]) {
      const { bridge, api } = setup();
      bridge.answerWith({ status, body: "kein JSON" });
      await expect(api.deleteChat("c1")).resolves.toBeUndefined();
      await expect(api.unloadModel("m")).resolves.toBeUndefined();
      expect(bridge.names()).not.toContain("plugin:http|fetch_read_body");
    }
  });
});

describe("answers beyond the answer limit", () => {
  const TOO_LARGE = "Die Antwort der API ist größer als 16 MiB und wurde abgebrochen.";
  // One piece more than the limit holds, and a body that never ends.
  const endless = { body: [...new Array<Uint8Array>(17).fill(new Uint8Array(1024 * 1024).fill(0x20))], holdBody: true };

  it.each<[string, number, (api: ApiClient) => Promise<unknown>, string]>([
    ["a record", 200, (api) => api.getStatus(), TOO_LARGE],
    ["an error answer's detail", 500, (api) => api.getAgents(), "Agenten konnten nicht geladen werden: HTTP 500"],
    [
      "the chat stream's error answer",
      500,
      (api) => api.streamChat(chatRequest, new AbortController().signal, () => undefined),
      "Chatanfrage fehlgeschlagen: HTTP 500",
    ],
  ])("%s fails and its body is dropped", async (_, status, call, message) => {
    const { bridge, api } = setup();
    bridge.answerWith({ status, ...endless });
    expect(await failureOf(call(api))).toEqual({ message });
    expect(bridge.names().filter((name) => name === "plugin:http|fetch_read_body")).toHaveLength(17);
    expect(bridge.names().at(-1)).toBe("plugin:http|fetch_cancel_body");
  });
});

describe("answers that grow with use", () => {
  const MiB = new Uint8Array(1024 * 1024).fill(0x20);
  const growing: [string, (api: ApiClient) => Promise<unknown[]>][] = [
    ["the saved chats", (api) => api.getChatHistory()],
    ["the activity log", (api) => api.getSelfDevelopmentActivity()],
  ];

  it.each(growing)("%s: read past the answer limit", { timeout: 60_000 }, async (_, call) => {
    const { bridge, api } = setup();
    bridge.answerWith({ status: 200, body: ["[", ...new Array<Uint8Array>(17).fill(MiB), "]"] });
    await expect(call(api)).resolves.toEqual([]);
  });

  // The chat stored comes back whole: a resumed long chat is saved again.
  it("a saved chat's answer: read past the answer limit", { timeout: 60_000 }, async () => {
    const { bridge, api } = setup();
    const head = '{"id":"c1","title":"T","created_at":"","updated_at":"","messages":[],"pad":"';
    bridge.answerWith({ status: 200, body: [head, ...new Array<Uint8Array>(17).fill(MiB), '"}'] });
    await expect(api.saveChat("c1", "T", [])).resolves.toMatchObject({ id: "c1", messages: [] });
  });

  it.each(growing)("%s: fails beyond 256 MiB, and the body is dropped", { timeout: 60_000 }, async (_, call) => {
    const { bridge, api } = setup();
    bridge.answerWith({ status: 200, body: ["[", ...new Array<Uint8Array>(256).fill(MiB)], holdBody: true });
    expect(await failureOf(call(api))).toEqual({
      message: "Die Antwort der API ist größer als 256 MiB und wurde abgebrochen.",
    });
    expect(bridge.names().at(-1)).toBe("plugin:http|fetch_cancel_body");
  });
});

describe("a status read that is cancelled", () => {
  it("drops the request while its head is awaited, and a head that still comes has its body dropped", async () => {
    const { bridge, api } = setup();
    const release = bridge.holdHead();
    const controller = new AbortController();
    const outcome = failureOf(api.getStatus(controller.signal));
    await waitFor(() => bridge.names().includes("plugin:http|fetch_send"));
    controller.abort();
    expect(await outcome).toBe("Request cancelled");
    const send = bridge.commands.find((command) => command.cmd === "plugin:http|fetch_send");
    expect(bridge.commands.at(-1)).toEqual({ cmd: "plugin:http|fetch_cancel", args: send?.args });
    release({ status: 200, body: "{}" });
    await waitFor(() => bridge.names().includes("plugin:http|fetch_cancel_body"));
  });

  it("drops the body while it is read", async () => {
    const { bridge, api } = setup();
    bridge.answerWith({ status: 200, body: ["{"], holdBody: true });
    const controller = new AbortController();
    const outcome = failureOf(api.getStatus(controller.signal));
    await waitFor(() => bridge.names().filter((name) => name === "plugin:http|fetch_read_body").length === 2);
    controller.abort();
    expect(await outcome).toBe("Request cancelled");
    expect(bridge.names().filter((name) => name === "plugin:http|fetch_cancel_body")).toHaveLength(1);
  });
});

describe("failures before and outside the local API", () => {
  it.each(["-1", "70000"])("a stored port of %s fails every operation before sending", async (port) => {
    const { bridge, api } = setup(port);
    expect(api.port).toBe(Number(port));
    for (const [name, call] of OPERATIONS) {
      const failure = await failureOf(call(api));
      expect(failure, name).toEqual({ message: "Der gespeicherte API-Port ergibt keine gueltige Adresse." });
    }
    expect(bridge.commands).toEqual([]);
  });

  it.each(["", ".", "..", "a\ud800"])("a name %j fails before anything is sent", async (name) => {
    const { bridge, api } = setup();
    for (const call of [
      () => api.unloadModel(name),
      () => api.deleteChat(name),
      () => api.activatePlugin(name, true),
    ]) {
      expect(await failureOf(call())).toEqual({ message: "Ungueltiger Name fuer die API-Adresse." });
    }
    expect(bridge.commands).toEqual([]);
  });

  it("passes the bridge's refusal on as a bare text", async () => {
    const { bridge, api } = setup();
    bridge.refuse = "url not allowed on the configured scope: http://127.0.0.1:8090/status";
    expect(await failureOf(api.getStatus())).toBe(bridge.refuse);
    expect(await failureOf(api.streamChat(chatRequest, new AbortController().signal, noEvents))).toBe(bridge.refuse);
  });

  it("passes a failed body read on as a bare text", async () => {
    const { bridge, api } = setup();
    bridge.answerWith({ status: 200, body: "{}" });
    bridge.readFailure = "connection reset";
    expect(await failureOf(api.getPluginReport())).toBe("connection reset");
  });

  it("stores a new port for the next load only", async () => {
    const { bridge, storage, api } = setup("8091");
    api.storeApiPort(9000);
    expect(storage.values.get(API_PORT_KEY)).toBe("9000");
    await api.getStatus().catch(() => undefined);
    expect(bridge.requests[0]?.url).toBe("http://127.0.0.1:8091/status");
    expect(() => api.storeApiPort(0)).toThrow("Der API-Port muss zwischen 1 und 65535 liegen.");
    expect(storage.values.get(API_PORT_KEY)).toBe("9000");
  });
});

const block = (event: object) => `data: ${JSON.stringify(event)}\n\n`;
const token = (content: string) => ({
  type: "token",
  model: "m",
  content,
  prompt_tokens: null,
  completion_tokens: null,
});
const done = { type: "done", model: "m", content: "", prompt_tokens: 1, completion_tokens: 2 };

async function streamOutcome(api: ApiClient, signal = new AbortController().signal) {
  const events: ChatStreamEvent[] = [];
  const failure = await api
    .streamChat(chatRequest, signal, (event) => events.push(event))
    .then(
      () => null,
      (error: unknown) => (error instanceof MessageFailure ? { message: error.message } : error),
    );
  return { events, failure };
}

describe("the chat stream over the bridge", () => {
  it("hands on the events of a stream in pieces", async () => {
    const { bridge, api } = setup();
    const text = block(token("Hal")) + block(token("lo")) + block(done);
    bridge.answerWith({ status: 200, body: [text.slice(0, 7), text.slice(7, 90), text.slice(90)] });
    const { events, failure } = await streamOutcome(api);
    expect(failure).toBeNull();
    expect(events.map((event) => event.content)).toEqual(["Hal", "lo", ""]);
    expect(bridge.names()).not.toContain("plugin:http|fetch_cancel_body");
  });

  it.each([
    [{ status: 422, body: '{"detail":[{"msg":"zu lang"}]}' }, "Chatanfrage fehlgeschlagen: zu lang"],
    [{ status: 204 }, "Die API hat keinen Chat-Stream geliefert."],
    [{ status: 200, body: block(token("a")) }, "Der Chat-Stream endete ohne Abschlussereignis."],
  ])("fails for %j", async (answer, message) => {
    const { bridge, api } = setup();
    bridge.answerWith(answer);
    expect((await streamOutcome(api)).failure).toEqual({ message });
  });

  it("drops the rest of the body after a failure and reads no more", async () => {
    // The second read was asked before the first piece was parsed; none follows the failure.
    const { bridge, api } = setup();
    bridge.answerWith({
      status: 200,
      body: [block(token("a")) + block({ ...token(""), type: "error" }), block(done)],
      holdBody: true,
    });
    const { events, failure } = await streamOutcome(api);
    expect(events).toHaveLength(1);
    expect(failure).toEqual({ message: "Der lokale Modell-Stream ist fehlgeschlagen." });
    expect(bridge.names().filter((name) => name === "plugin:http|fetch_read_body")).toHaveLength(2);
    expect(bridge.names().at(-1)).toBe("plugin:http|fetch_cancel_body");
  });

  it("fails at once when cancelled before the request is made", async () => {
    const { bridge, api } = setup();
    const controller = new AbortController();
    controller.abort();
    expect((await streamOutcome(api, controller.signal)).failure).toBe("Request cancelled");
    expect(bridge.commands).toEqual([]);
  });

  it("cancels the request while the response head is awaited", async () => {
    const { bridge, api } = setup();
    const release = bridge.holdHead();
    const controller = new AbortController();
    const outcome = streamOutcome(api, controller.signal);
    await waitFor(() => bridge.names().includes("plugin:http|fetch_send"));
    controller.abort();
    expect((await outcome).failure).toBe("Request cancelled");
    const send = bridge.commands.find((command) => command.cmd === "plugin:http|fetch_send");
    expect(bridge.commands.at(-1)).toEqual({ cmd: "plugin:http|fetch_cancel", args: send?.args });
    // A head that still comes after the cancel has its body dropped.
    release({ status: 200, body: block(done) });
    await waitFor(() => bridge.names().includes("plugin:http|fetch_cancel_body"));
    expect(onlyTheReadAskedWithTheSend(bridge)).toBe(true);
  });

  it("drops the body while it is read", async () => {
    const { bridge, api } = setup();
    bridge.answerWith({ status: 200, body: [block(token("a"))], holdBody: true });
    const controller = new AbortController();
    const events: ChatStreamEvent[] = [];
    const outcome = api.streamChat(chatRequest, controller.signal, (event) => {
      events.push(event);
      queueMicrotask(() => controller.abort());
    });
    expect(await failureOf(outcome)).toBe("Request cancelled");
    expect(events).toHaveLength(1);
    const cancels = bridge.commands.filter((command) => command.cmd === "plugin:http|fetch_cancel_body");
    const reads = bridge.commands.filter((command) => command.cmd === "plugin:http|fetch_read_body");
    expect(cancels).toEqual([{ cmd: "plugin:http|fetch_cancel_body", args: reads[0]?.args }]);
  });
});

async function waitFor(condition: () => boolean): Promise<void> {
  for (let i = 0; i < 100 && !condition(); i += 1) await new Promise((resolve) => setTimeout(resolve, 0));
  expect(condition()).toBe(true);
}
