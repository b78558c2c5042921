// Stand-in routes for the settings view's plan and release: the proposal of
// the local model, the plan's validation and the release update, each with an
// answer the test chooses and may hold back until it lets it go.
// `controlApi()` is a StandInApi with these and the full refresh's reads.
import { StandInApi } from "./api.mjs";
import { diagnosticsReport, withStatusRoutes, withViewLoads } from "./standin-status.mjs";

export { diagnosticsReport };

export const ROUTES = {
  generate: "/installation/plan/generate",
  validate: "/installation/plan/validate",
  release: "/release/update",
};

// A gate that holds an answer back until `open()`; `reached` settles when the request has arrived.
export function gate() {
  let open, arrive;
  const opened = new Promise((resolve) => {
    open = resolve;
  });
  const reached = new Promise((resolve) => {
    arrive = resolve;
  });
  return { opened, reached, open, arrive };
}

// Answers: {value} (200 and JSON), {status, value}, {broken: true} (a reply
// that is no HTTP, so the bridge fails the request); each may carry a `gate`.
// A connection closed without any reply would not do: the HTTP client sends
// the request again on its other kept-alive connections.
export const ok = (value) => ({ value });
export const error = (status, detail) => ({ status, value: { detail } });
export const broken = () => ({ broken: true });

export function llmPlan(overrides = {}) {
  return {
    model: "qwen2.5-coder-7b-instruct",
    valid: true,
    errors: [],
    actions: [{ action: "install_model", component: "llama-3.2-3b-instruct" }],
    ...overrides,
  };
}

export function releaseResult(overrides = {}) {
  return {
    repository: "/srv/vantrel",
    branch: "main",
    commit: "4f2a9c1",
    upstream: "origin/main",
    ahead: 0,
    behind: 2,
    dirty: false,
    script: "scripts/build-rpm.sh",
    build_log: "rpmbuild -bb vantrel.spec\nWrote: vantrel-1.0.11.rpm",
    rpm_path: "/srv/vantrel/dist/vantrel-1.0.11.rpm",
    installed: true,
    install_command: null,
    ...overrides,
  };
}

export async function controlApi() {
  const api = withViewLoads(withStatusRoutes(new StandInApi()));
  api.answers = {
    generate: ok(llmPlan()),
    validate: ok({ valid: true, errors: [] }),
    release: ok(releaseResult()),
  };
  // The request bodies sent to `route`, parsed, from request number `from` on.
  api.bodiesOf = (route, from = 0) =>
    api.requests
      .slice(from)
      .filter((request) => request.path === ROUTES[route])
      .map((request) => JSON.parse(request.body));
  for (const [route, path] of Object.entries(ROUTES)) {
    api.pattern("POST", new RegExp(`^${path.replaceAll("/", "\\/")}$`), async (request, res) => {
      const answer = api.answers[route];
      if (answer.gate) {
        answer.gate.arrive();
        await answer.gate.opened;
      }
      if (answer.broken) {
        res.socket.end("not http\r\n\r\n");
        return;
      }
      res.writeHead(answer.status ?? 200, { "Content-Type": "application/json" });
      res.end(JSON.stringify(answer.value));
    });
  }
  return api.start();
}
