// Stand-in routes and page helpers for the workflows view, the service
// buttons, the models view and the settings form: the workflow catalogue and
// its runs, model install/update/unload, the settings save and the hardware
// profile. `WorkstationApi` is a ChatApi with the status routes and these.
import { ChatApi, answerConfirm, openChatPage } from "./standin-chat.mjs";
import { withStatusRoutes } from "./standin-status.mjs";
import { sleep, waitFor } from "./poll.mjs";

const STEPS = {
  status_audit: ["systemctl is-active vantrel", "curl /status"],
  start_stack: ["systemctl start vantrel.service", "systemctl start vantrel-api.service"],
  stop_stack: ["systemctl stop vantrel-api.service", "systemctl stop vantrel.service"],
  restart_stack: ["systemctl restart vantrel.service", "systemctl restart vantrel-api.service"],
  install_and_validate: ["python src/main.py install", "validate"],
  repair_and_validate: ["python src/main.py install --repair", "validate"],
};

export function workflow(name, overrides = {}) {
  const steps = overrides.steps ?? STEPS[name] ?? ["schritt"];
  return {
    name,
    description: `Beschreibung von ${name}`,
    steps,
    requires_confirmation: name !== "status_audit",
    step_count: steps.length,
    ...overrides,
  };
}

export function workflowCatalog(names = Object.keys(STEPS), overrides = {}) {
  const workflows = names.map((name) => workflow(name, overrides[name]));
  return { default_workflow: workflows[0].name, workflows };
}

export const installResult = (name, sha256 = "ab12cd34ef56".padEnd(64, "0")) => ({
  name,
  sha256,
  size_bytes: 4096,
  updated: true,
  restart_required: false,
});

function sendJson(res, status, value) {
  res.writeHead(status, { "Content-Type": "application/json" });
  res.end(JSON.stringify(value));
}

export class WorkstationApi extends ChatApi {
  constructor() {
    super();
    withStatusRoutes(this);
    this.workflows = workflowCatalog();
    // Instead of the catalogue: {status, body}, or "drop" to close the connection unanswered.
    this.workflowsAnswer = null;
    this.pattern("GET", /^\/workflows$/, (request, res) => {
      const answer = this.workflowsAnswer;
      if (answer === "drop") return res.socket.destroy();
      if (answer) return sendJson(res, answer.status, answer.body);
      sendJson(res, 200, this.workflows);
    });
    // Per workflow name: the WorkflowRunResult to answer.
    this.runResults = {};
    // Milliseconds a run waits before it answers.
    this.runDelay = 0;
    this.pattern("POST", /^\/workflows\/([^/]+)\/run$/, async (request, res, [name]) => {
      if (this.runDelay > 0) await sleep(this.runDelay);
      sendJson(res, 200, this.runResults[decodeURIComponent(name)]);
    });
    // Per "install", "update", "unload": null for success, or {status, body} to fail once.
    this.modelFailures = {};
    // Milliseconds an unload waits before it answers.
    this.unloadDelay = 0;
    this.pattern("POST", /^\/models\/([^/]+)\/(install|update|unload)$/, async (request, res, [name, action]) => {
      if (action === "unload" && this.unloadDelay > 0) await sleep(this.unloadDelay);
      const failure = this.modelFailures[action];
      if (failure) {
        this.modelFailures[action] = null;
        return sendJson(res, failure.status, failure.body);
      }
      if (action === "unload") return res.writeHead(204).end();
      sendJson(res, 200, installResult(decodeURIComponent(name)));
    });
    // {status, body} to refuse saves with.
    this.saveRefusal = null;
    this.route("PUT", "/settings/editable", (request) => {
      if (this.saveRefusal) {
        const { status, body } = this.saveRefusal;
        return { status, headers: { "Content-Type": "application/json" }, body: JSON.stringify(body) };
      }
      const { changes } = JSON.parse(request.body);
      // The stored catalogue with the changes applied.
      const saved = {
        ...this.records.settings,
        settings: this.records.settings.settings.map((setting) =>
          Object.hasOwn(changes, setting.key) ? { ...setting, value: changes[setting.key] } : setting,
        ),
      };
      this.records.settings = saved;
      return { headers: { "Content-Type": "application/json" }, body: JSON.stringify(saved) };
    });
    this.hardwareProfile = hardwareProfile();
    this.json("GET", "/settings/hardware-profile", () => this.hardwareProfile);
    this.json("POST", "/settings/hardware-profile/apply", () => ({ ...this.hardwareProfile, applied: true }));
  }
}

export function hardwareProfile(recommendations = [
  { key: "runtime.threads", value: 12, reason: "12 logische Threads erkannt." },
  { key: "runtime.gpu", value: true, reason: "Vulkan-GPU gefunden." },
]) {
  return {
    cpu_model: "AMD Ryzen 7 7840U",
    logical_threads: 16,
    ram_total_bytes: 32 * 1024 ** 3 + 0.26 * 1024 ** 3,
    gpu_name: null,
    gpu_type: null,
    compute_backend: "vulkan",
    applied: false,
    recommendations,
  };
}

// Opens the program against a fresh WorkstationApi and waits for the first full refresh.
export async function openWorkstation(harness, options = {}) {
  const api = await new WorkstationApi().start();
  const { session } = await openChatPage(harness, api, options);
  await waitForRefresh(session);
  return { api, session };
}

export function waitForRefresh(session) {
  return waitFor(
    "the full refresh to end",
    () =>
      session.execute(`const refresh = document.getElementById("refresh");
        return !refresh.disabled && /notice (success|error)/.test(document.getElementById("notice").className)
          && document.querySelectorAll("#settings .settings-field").length > 0;`),
    { timeout: 20000 },
  );
}

// Loads the page again against `api`, so a test starts from the state of a fresh start.
export async function reloadPage(session, api) {
  await session.execute(
    `window.__e2eOld = true; localStorage.setItem("vantrel-workstation.api-port", arguments[0]); location.reload();`,
    String(api.port),
  );
  await waitFor("the page to load again", () => session.execute(`return !window.__e2eOld && !!document.getElementById("refresh");`), {
    timeout: 20000,
  });
  await waitForRefresh(session);
}

// Starts a test from a fresh page: no fake rules or recorded calls, every
// confirmation accepted. Gives the index of the test's first request.
export async function freshStart(harness, session, api) {
  harness.fakes.clearRules();
  await reloadPage(session, api);
  harness.fakes.clearCalls();
  await answerConfirm(session, true);
  return api.requests.length;
}

// The requests since `mark` for `method` and a path (text or pattern).
export const requestsSince = (api, mark, method, path) =>
  api.requests
    .slice(mark)
    .filter((request) => request.method === method && (typeof path === "string" ? request.path === path : path.test(request.path)));

// [className, text] of the element with `id`.
export const line = (session, id) =>
  session.execute(`const e = document.getElementById(arguments[0]); return [e.className, e.textContent];`, id);

// Waits until the element with `id` shows `text` and gives [className, text]
// as read at that moment: the status poll may rewrite some lines at any time.
export const lineShowing = (session, id, text, options) =>
  waitFor(`#${id} to show ${text}`, async () => {
    const shown = await line(session, id);
    return shown[1] === text && shown;
  }, options);

// Records every [className, text] the element with `id` takes from now on,
// so a test sees a state that a later write replaced at once.
export const watchLine = (session, id) =>
  session.execute(
    `const target = document.getElementById(arguments[0]);
     const seen = (window.__e2eLines ??= {})[arguments[0]] = [];
     new MutationObserver(() => {
       const state = [target.className, target.textContent];
       const last = seen.at(-1);
       if (!last || last[0] !== state[0] || last[1] !== state[1]) seen.push(state);
     }).observe(target, { attributes: true, childList: true, characterData: true, subtree: true });`,
    id,
  );

export const lineHistory = (session, id) => session.execute(`return window.__e2eLines?.[arguments[0]] ?? [];`, id);
