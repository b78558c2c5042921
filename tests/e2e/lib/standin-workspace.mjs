// Stand-in routes for the project workspace, the terminal, self-development
// and the code review, and the page helpers their tests share. `WorkspaceApi`
// is a ChatApi (agents, saved chats) with the status reads of
// standin-status.mjs; its answers are plain fields a test sets, and `hold`
// keeps one answer back until the test releases it.
import { readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { Harness } from "./harness.mjs";
import { ChatApi, openChatPage, waitForReload } from "./standin-chat.mjs";
import { withStatusRoutes } from "./standin-status.mjs";
import { waitFor } from "./poll.mjs";

export function selfDevState({ active = false, stop = false, summaries = [], ideas = [] } = {}) {
  return {
    active,
    stop_requested: stop,
    checkpoint: "checkpoint-1",
    ideas: ideas.map((text, index) => ({ priority: index + 1, text })),
    log: summaries.map((summary) => ({ timestamp: "2026-12-16T10:00:00Z", summary })),
  };
}

export function activityEvent(index, overrides = {}) {
  return {
    id: `event-${index}`,
    timestamp: `2026-12-16T08:${String(index % 60).padStart(2, "0")}:05`,
    agent: "coder",
    role: "Coding",
    job_id: "job-0123456789abcdef0123456789abcd",
    plugin: null,
    status: "OK",
    action: `Schritt ${index}`,
    source: null,
    target: null,
    result: null,
    duration_ms: null,
    current_file: null,
    current_url: null,
    current_task: "Plugins verbessern",
    next_step: null,
    step: index,
    total_steps: 10,
    ...overrides,
  };
}

const sendJson = (res, status, value) => {
  res.writeHead(status, { "Content-Type": "application/json" });
  res.end(JSON.stringify(value));
};

const bodyOf = (request) => JSON.parse(request.body || "null");

export class WorkspaceApi extends ChatApi {
  constructor() {
    super();
    withStatusRoutes(this);
    // The files every inspected folder lists, and their contents.
    this.files = [
      { path: "README.md", size_bytes: 120 },
      { path: "src/lib/util.py", size_bytes: 2048 },
    ];
    this.contents = {
      "README.md": { content: "# Projekt\n", truncated: false },
      "src/lib/util.py": { content: "def add(a, b):\n    return a + b\n", truncated: false },
    };
    this.terminal = { return_code: 0, output: "ok\n", truncated: false };
    this.selfDev = selfDevState();
    this.activity = [];
    this.review = {
      review_notes: "Keine Funde.",
      revised_code: "def add(a, b):\n    return a + b\n",
      review_model: "review-model",
      coding_model: "code-model",
    };
    this.held = new Map();

    this.answer("POST", "/workspace/inspect", (body) => ({ root: body.root, files: this.files }));
    this.answer("POST", "/workspace/read", (body) => {
      const file = this.contents[body.relative_path];
      return file ? { path: body.relative_path, ...file } : [404, { detail: "Datei nicht gefunden" }];
    });
    this.answer("POST", "/workspace/index", (body) => ({ root: body.root, document_count: this.files.length }));
    this.answer("POST", "/terminal/execute", (body) => ({
      command: body.command.split(/\s+/),
      working_directory: body.working_directory,
      ...this.terminal,
    }));
    this.answer("GET", "/workspace/self/development", () => this.selfDev);
    this.answer("GET", "/workspace/self/development/activity", () => this.activity);
    this.answer("POST", "/workspace/self/development/ideas", (body) => {
      this.selfDev = { ...this.selfDev, ideas: body.ideas.map((text, index) => ({ priority: index + 1, text })) };
      return this.selfDev;
    });
    this.answer("POST", "/workspace/self/development/start", () => {
      this.selfDev = { ...this.selfDev, active: true, stop_requested: false };
      return this.selfDev;
    });
    this.answer("POST", "/workspace/self/development/stop", () => {
      this.selfDev = { ...this.selfDev, active: false, stop_requested: true };
      return this.selfDev;
    });
    this.answer("POST", "/workspace/self/review", (body) => ({
      objective: body.objective,
      source_name: body.source_name,
      ...this.review,
    }));
  }

  // A JSON route whose answer `make(body, request)` gives: a value, or
  // [status, value]. An answer held with `hold` waits for its release.
  answer(method, path, make) {
    this.pattern(method, new RegExp(`^${path.replace(/[.*+?^${}()|[\]\\/]/g, "\\$&")}$`), async (request, res) => {
      const held = this.held.get(`${method} ${path}`);
      if (held) {
        this.held.delete(`${method} ${path}`);
        held.arrived(request);
        res.on("finish", held.sent);
        const released = await held.released;
        if (released !== undefined) return sendJson(res, released[0], released[1]);
      }
      const value = make(bodyOf(request), request);
      if (Array.isArray(value) && typeof value[0] === "number") return sendJson(res, value[0], value[1]);
      sendJson(res, 200, value);
    });
  }

  // Holds the next answer of a route: `request` settles when it has
  // arrived; `release()` lets the route answer as usual, `release(status,
  // value)` answers that instead; `sent` settles once the answer is written.
  hold(method, path) {
    let arrived, release, sent;
    const request = new Promise((resolve) => {
      arrived = resolve;
    });
    const written = new Promise((resolve) => {
      sent = resolve;
    });
    this.held.set(`${method} ${path}`, {
      arrived: (value) => arrived(value),
      sent: () => sent(),
      released: new Promise((resolve) => {
        release = (status, value) => resolve(status === undefined ? undefined : [status, value]);
      }),
    });
    return { request, release, sent: written };
  }

  // The JSON bodies of the requests to `path` since `from` (an index into `requests`).
  bodies(method, path, from = 0) {
    return this.requests
      .slice(from)
      .filter((request) => request.method === method && request.path === path)
      .map(bodyOf);
  }
}

// The dialogs of the test build answer from a file: `pick(path)` sets the
// next answer (null: closed without a choice), `asked()` is the last request.
export class DialogAnswers {
  constructor(file) {
    this.file = file;
    writeFileSync(file, "");
  }

  pick(path) {
    writeFileSync(this.file, path === null ? "" : `${path}\n`);
  }

  asked() {
    return JSON.parse(readFileSync(`${this.file}.request`, "utf8"));
  }
}

// One test file's world: the harness, the stand-in, the answered dialogs
// and the program opened against them. Start it in `before`, stop it in `after`.
export class WorkspaceWorld {
  static async start(testFileUrl) {
    const world = new WorkspaceWorld();
    try {
      world.harness = await Harness.start(testFileUrl);
      world.api = await new WorkspaceApi().start();
      world.dialogs = new DialogAnswers(join(world.harness.root, "dialog-answer"));
      ({ session: world.session } = await openChatPage(world.harness, world.api, {
        env: { VANTREL_TEST_DIALOG_ANSWER: world.dialogs.file },
      }));
    } catch (error) {
      await world.stop();
      throw error;
    }
    return world;
  }

  // Keeps a last screenshot named `name`, then ends the program and the stand-in.
  async stop(name) {
    if (this.session && name) await this.harness.screenshot(this.session, name).catch(() => undefined);
    await this.api?.stop();
    await this.harness?.stop();
  }
}

// Clicks a control of the shown view as the user does.
export async function press(session, id) {
  await session.click(await session.find(`#${id}`));
}

// Chooses `value` in the select `id`, as the user does, with its change event.
export function choose(session, id, value) {
  return session.execute(
    `const list = document.getElementById(arguments[0]);
     list.value = arguments[1];
     list.dispatchEvent(new Event("change", { bubbles: true }));`,
    id,
    value,
  );
}

// Text, class, value, disabled and options of each element id, in one call.
export function controls(session, ids) {
  return session.execute(
    `const out = {};
     for (const id of arguments[0]) {
       const el = document.getElementById(id);
       out[id] = {
         text: el.textContent,
         className: el.className,
         value: "value" in el ? el.value : null,
         disabled: !!el.disabled,
         checked: !!el.checked,
         options: el.tagName === "SELECT" ? [...el.options].map((o) => [o.value, o.textContent]) : null,
       };
     }
     return out;`,
    ids,
  );
}

export function textOf(session, id) {
  return session.execute("return document.getElementById(arguments[0]).textContent;", id);
}

export function waitForText(session, id, expected, options) {
  return waitFor(`#${id} to read ${JSON.stringify(expected)}`, async () => (await textOf(session, id)) === expected, options);
}

// Loads the page again (all page state starts over) and waits until the
// chat's agents are in, as after the first opening.
export async function reloadPage(session) {
  await session.execute("window.__e2eOld = true; location.reload();");
  await waitForReload(session);
}

// Enters `command` into the terminal's input and submits it with Enter.
export async function runInTerminal(session, command) {
  await session.execute(`document.getElementById("terminal-command").value = arguments[0];`, command);
  await session.type(await session.find("#terminal-command"), "\uE007");
}
