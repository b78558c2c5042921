// Stand-in routes for what the page's full refresh and status poll read:
// "/status", "/installation/plan" and "/settings/editable", each with a
// scenario switch. `withStatusRoutes(api)` adds them to any StandInApi.
import { statusReport } from "./api.mjs";
import { sleep } from "./poll.mjs";

export function diagnosticsReport(overrides = {}) {
  const actions = overrides.actions ?? [
    {
      action: "install_model",
      component: "llama-3.2-3b-instruct",
      reason: "Die konfigurierte GGUF-Datei fehlt im Modellordner.",
      issue_codes: ["model_missing"],
      automatic: true,
      requires_privileges: false,
    },
  ];
  return { ready: actions.length === 0, fully_automatic: actions.every((a) => a.automatic), actions, ...overrides };
}

export function settingsCatalog(maxLoadedModels = 1) {
  return {
    settings: [
      {
        key: "runtime.max_loaded_models",
        group: "runtime",
        name: "max_loaded_models",
        value_type: "integer",
        restart_scope: "stack",
        options: [],
        value: maxLoadedModels,
      },
      {
        key: "runtime.gpu",
        group: "runtime",
        name: "gpu",
        value_type: "boolean",
        restart_scope: "stack",
        options: [],
        value: false,
      },
      {
        key: "server.api_port",
        group: "server",
        name: "api_port",
        value_type: "integer",
        restart_scope: "api",
        options: [],
        value: 8090,
      },
    ],
    protected_groups: ["paths", "security"],
  };
}

const ROUTES = {
  status: "/status",
  diagnosis: "/installation/plan",
  settings: "/settings/editable",
};

// Scenarios per read: {kind: "ok" | "down" | "error" | "invalid" | "slow", status?, delay?}.
//  down: the connection is dropped without an answer (the bridge fails);
//  error: an error status (default 500); invalid: a record that fails its check;
//  slow: the normal answer after `delay` ms.
export function withStatusRoutes(api) {
  api.records = {
    status: statusReport(),
    diagnosis: diagnosticsReport(),
    settings: settingsCatalog(),
  };
  api.scenarios = { status: { kind: "ok" }, diagnosis: { kind: "ok" }, settings: { kind: "ok" } };
  api.scenario = (read, kind, options = {}) => {
    api.scenarios[read] = { kind, ...options };
  };
  api.readsOf = (read) => api.requests.filter((request) => request.path === ROUTES[read]).length;

  for (const [read, path] of Object.entries(ROUTES)) {
    api.route("GET", path, async () => {
      const scenario = api.scenarios[read];
      if (scenario.kind === "slow") await sleep(scenario.delay ?? 1000);
      if (scenario.kind === "error") {
        return {
          status: scenario.status ?? 500,
          headers: { "Content-Type": "application/json" },
          body: JSON.stringify({ detail: "Interner Fehler" }),
        };
      }
      const body = scenario.kind === "invalid" ? { unexpected: true } : api.records[read];
      return { headers: { "Content-Type": "application/json" }, body: JSON.stringify(body) };
    });
  }

  const handle = api.handle.bind(api);
  api.handle = (req, res) => {
    const path = new URL(req.url, "http://127.0.0.1").pathname;
    const read = Object.keys(ROUTES).find((name) => ROUTES[name] === path);
    if (read && api.scenarios[read].kind === "down") {
      api.requests.push({ method: req.method, path, dropped: true });
      req.socket.destroy();
      return;
    }
    return handle(req, res);
  };
  return api;
}

// The first loads of the chat history and the agents that every page makes:
// empty but valid, so a test about the frame meets no unrelated failures.
export function withViewLoads(api) {
  api.json("GET", "/chat/history", []);
  api.json("GET", "/agents", {
    default_agent: "planner",
    agents: [
      {
        name: "planner",
        role: "Planning",
        description: "Plant Aufgaben.",
        allowed_tools: ["chat"],
        approval_required: false,
        approved: false,
        state: "idle",
      },
    ],
  });
  return api;
}
