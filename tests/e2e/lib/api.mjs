// A stand-in for the local API service on a free loopback port. Tests start
// it, give it answers per route and read the requests it received.
import { createServer } from "node:http";

// A "/status" answer as a healthy installation reports it.
export function statusReport(overrides = {}) {
  return {
    project: "Vantrel Workstation",
    version: "1.0.10",
    runtime: {
      installed: true,
      active_model: "qwen2.5-coder-7b-instruct",
      llama_running: true,
      api_running: true,
      total_tokens: 48213,
    },
    system_metrics: {
      cpu_usage_percent: 12.5,
      gpu_usage_percent: null,
      ram_used_bytes: 13958643712,
      ram_total_bytes: 34359738368,
      ram_usage_percent: 40.6,
    },
    models: [
      {
        name: "qwen2.5-coder-7b-instruct",
        role: "coder",
        file: "qwen2.5-coder-7b-instruct-q4_k_m.gguf",
        server_id: "llama-main",
        found: true,
        size_bytes: 4683073184,
        default: true,
        configured: true,
      },
      {
        name: "llama-3.2-3b-instruct",
        role: "chat",
        file: "Llama-3.2-3B-Instruct-Q4_K_M.gguf",
        server_id: "llama-main",
        found: false,
        size_bytes: null,
        default: false,
        configured: false,
      },
    ],
    ...overrides,
  };
}

export class StandInApi {
  constructor() {
    this.routes = new Map();
    this.patterns = [];
    this.requests = [];
    this.json("GET", "/status", () => statusReport());
    this.server = createServer((req, res) => this.handle(req, res));
  }

  async start() {
    await new Promise((resolve) => this.server.listen(0, "127.0.0.1", resolve));
    this.port = this.server.address().port;
    this.url = `http://127.0.0.1:${this.port}`;
    return this;
  }

  // handler(request) -> {status?, headers?, body} where body is a string or Buffer.
  route(method, path, handler) {
    this.routes.set(`${method} ${path}`, handler);
  }

  // A route that answers JSON; `value` is the value or a function of the request.
  json(method, path, value, status = 200) {
    this.route(method, path, (request) => ({
      status,
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify(typeof value === "function" ? value(request) : value),
    }));
  }

  // A route for every path matching `regex`; `handler(request, res, groups)`
  // answers through node's response. Added patterns win over earlier ones and
  // over the exact routes.
  pattern(method, regex, handler) {
    this.patterns.unshift({ method, regex, handler });
  }

  async handle(req, res) {
    const chunks = [];
    for await (const chunk of req) chunks.push(chunk);
    const url = new URL(req.url, this.url);
    const request = {
      method: req.method,
      path: url.pathname,
      query: url.searchParams,
      headers: req.headers,
      body: Buffer.concat(chunks).toString("utf8"),
      at: Date.now(),
    };
    this.requests.push(request);
    for (const { method, regex, handler } of this.patterns) {
      const match = method === req.method ? regex.exec(url.pathname) : null;
      if (match) return handler(request, res, match.slice(1));
    }
    const handler = this.routes.get(`${req.method} ${url.pathname}`);
    if (!handler) {
      res.writeHead(404, { "Content-Type": "application/json" });
      res.end(JSON.stringify({ detail: "Not Found" }));
      return;
    }
    const answer = await handler(request);
    res.writeHead(answer.status ?? 200, answer.headers ?? {});
    res.end(answer.body ?? "");
  }

  async stop() {
    this.server.closeAllConnections();
    await new Promise((resolve) => this.server.close(resolve));
  }
}
