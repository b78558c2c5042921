// A small W3C WebDriver client over plain HTTP for WebKitWebDriver.
import { spawn } from "node:child_process";
import { freePort } from "./net.mjs";
import { waitFor } from "./poll.mjs";

export const ELEMENT_KEY = "element-6066-11e4-a52e-4f735466cecf";

export class WebDriverError extends Error {
  constructor(command, status, value) {
    super(`${command}: ${value?.error ?? `HTTP ${status}`}: ${value?.message ?? ""}`);
    this.status = status;
    this.error = value?.error;
  }
}

// Generous for a loaded machine, but a hung driver still fails the test.
const COMMAND_TIMEOUT_MS = 60000;
// A script the page runs (a 16 MiB body read over the bridge, say) may take
// longer than WebDriver's default 30 s while every core is busy.
const SCRIPT_TIMEOUT_MS = 120000;

async function request(base, method, path, body, timeout = COMMAND_TIMEOUT_MS) {
  const response = await fetch(base + path, {
    method,
    signal: AbortSignal.timeout(timeout),
    headers: body === undefined ? {} : { "Content-Type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await response.text();
  let parsed;
  try {
    parsed = JSON.parse(text);
  } catch {
    throw new WebDriverError(`${method} ${path}`, response.status, { message: text });
  }
  if (!response.ok || (parsed.value && typeof parsed.value === "object" && parsed.value.error)) {
    throw new WebDriverError(`${method} ${path}`, response.status, parsed.value);
  }
  return parsed.value;
}

export class Driver {
  constructor(child, base) {
    this.child = child;
    this.base = base;
    this.output = "";
  }

  static async start() {
    const port = await freePort();
    const child = spawn("WebKitWebDriver", [`--port=${port}`], { stdio: ["ignore", "pipe", "pipe"] });
    const driver = new Driver(child, `http://127.0.0.1:${port}`);
    const keep = (chunk) => {
      driver.output += chunk;
    };
    child.stdout.on("data", keep);
    child.stderr.on("data", keep);
    await waitFor("WebKitWebDriver to accept connections", async () => {
      if (child.exitCode !== null) throw new Error(`WebKitWebDriver exited: ${driver.output}`);
      const value = await request(driver.base, "GET", "/status");
      return value.ready;
    });
    return driver;
  }

  // Starts `binary` (which must allow automation) and opens a session on it.
  async newSession(binary, args = []) {
    const value = await request(this.base, "POST", "/session", {
      capabilities: { alwaysMatch: { "webkitgtk:browserOptions": { binary, args }, timeouts: { script: SCRIPT_TIMEOUT_MS } } },
    });
    return new Session(this, value.sessionId);
  }

  async stop() {
    if (this.child.exitCode !== null || this.child.signalCode !== null) return;
    const exited = new Promise((resolve) => this.child.once("exit", resolve));
    this.child.kill("SIGTERM");
    const killer = setTimeout(() => this.child.kill("SIGKILL"), 5000);
    await exited;
    clearTimeout(killer);
  }
}

export class Session {
  constructor(driver, id) {
    this.driver = driver;
    this.id = id;
  }

  command(method, path, body, timeout) {
    return request(this.driver.base, method, `/session/${this.id}${path}`, body, timeout);
  }

  async find(css) {
    const value = await this.command("POST", "/element", { using: "css selector", value: css });
    return value[ELEMENT_KEY];
  }

  async findAll(css) {
    const value = await this.command("POST", "/elements", { using: "css selector", value: css });
    return value.map((element) => element[ELEMENT_KEY]);
  }

  click(element) {
    return this.command("POST", `/element/${element}/click`, {});
  }

  // A mouse click at a point of the viewport, whatever lies there.
  clickAt(x, y) {
    return this.command("POST", "/actions", {
      actions: [
        {
          type: "pointer",
          id: "mouse",
          parameters: { pointerType: "mouse" },
          actions: [
            { type: "pointerMove", x, y, origin: "viewport" },
            { type: "pointerDown", button: 0 },
            { type: "pointerUp", button: 0 },
          ],
        },
      ],
    });
  }

  type(element, text) {
    return this.command("POST", `/element/${element}/value`, { text });
  }

  text(element) {
    return this.command("GET", `/element/${element}/text`);
  }

  attribute(element, name) {
    return this.command("GET", `/element/${element}/attribute/${encodeURIComponent(name)}`);
  }

  // `script` is a function body; `return` gives the result.
  execute(script, ...args) {
    return this.command("POST", "/execute/sync", { script, args }, SCRIPT_TIMEOUT_MS + 10000);
  }

  // `script` is a function body whose last argument is the callback that
  // delivers the result.
  executeAsync(script, ...args) {
    return this.command("POST", "/execute/async", { script, args }, SCRIPT_TIMEOUT_MS + 10000);
  }

  async screenshot(timeout = 20000) {
    return Buffer.from(await this.command("GET", "/screenshot", undefined, timeout), "base64");
  }

  title() {
    return this.command("GET", "/title");
  }

  url() {
    return this.command("GET", "/url");
  }

  // Ending fails when the program has already gone; that is not an error here.
  async end() {
    try {
      await this.command("DELETE", "", undefined, 10000);
    } catch {
      /* the browser is gone */
    }
  }
}
