// Stand-in routes for the chat and the agents: saved chats, the chat answer
// as a server-sent event stream the test writes piece by piece, and agents
// with approval. `ChatApi` is a StandInApi whose extra routes take a path
// pattern and may write the raw response themselves (for the stream).
import { StandInApi } from "./api.mjs";
import { Harness } from "./harness.mjs";
import { sleep, waitFor } from "./poll.mjs";
import { ELEMENT_KEY } from "./webdriver.mjs";

export const token = (content, model = "stand-in-model") => ({
  type: "token",
  model,
  content,
  prompt_tokens: null,
  completion_tokens: null,
});

export const done = (model = "stand-in-model", prompt = 12, completion = 34) => ({
  type: "done",
  model,
  content: "",
  prompt_tokens: prompt,
  completion_tokens: completion,
});

export const failed = (content) => ({
  type: "error",
  model: "stand-in-model",
  content,
  prompt_tokens: null,
  completion_tokens: null,
});

// One event as the service frames it.
export const frame = (event) => `data: ${JSON.stringify(event)}\n\n`;

export function agent(name, overrides = {}) {
  return {
    name,
    role: "Planning",
    description: `${name} plant Aufgaben.`,
    allowed_tools: ["chat"],
    approval_required: false,
    approved: false,
    state: "idle",
    ...overrides,
  };
}

export function savedChat(id, title, messages, stamp = "2026-12-01T10:00:00Z") {
  return { id, title, created_at: stamp, updated_at: stamp, messages };
}

// A stream the test controls: `send` writes raw text, `end` finishes the
// body; `opened` settles when the page's request has arrived.
export class HeldStream {
  constructor() {
    this.closed = false;
    this.opened = new Promise((resolve) => {
      this.open = resolve;
    });
  }

  attach(res) {
    this.res = res;
    res.on("close", () => {
      this.closed = true;
    });
    res.writeHead(200, { "Content-Type": "text/event-stream" });
    res.flushHeaders();
    this.open();
  }

  send(text) {
    if (!this.closed) this.res.write(text);
  }

  event(value) {
    this.send(frame(value));
  }

  end(text = "") {
    if (!this.closed) this.res.end(text);
  }
}

export class ChatApi extends StandInApi {
  constructor() {
    super();
    this.chats = [];
    this.agents = [agent("planner")];
    this.defaultAgent = "planner";
    // What the next chat stream does: (request, res) => void, writing res itself.
    this.chatStream = this.defaultStream;
    this.json("GET", "/chat/history", () => this.chats);
    this.json("GET", "/agents", () => ({ default_agent: this.defaultAgent, agents: this.agents }));
    this.pattern("POST", /^\/chat\/stream$/, (request, res) => this.chatStream(request, res));
    // Milliseconds a save waits before it is stored and answered.
    this.saveDelay = 0;
    this.pattern("PUT", /^\/chat\/history\/([^/]+)$/, async (request, res, [id]) => {
      if (this.saveDelay > 0) await sleep(this.saveDelay);
      request.answeredAt = Date.now();
      const body = JSON.parse(request.body);
      const stored = savedChat(decodeURIComponent(id), body.title, body.messages, "2026-12-16T08:00:00Z");
      this.chats = [stored, ...this.chats.filter((chat) => chat.id !== stored.id)];
      sendJson(res, 200, stored);
    });
    this.pattern("DELETE", /^\/chat\/history\/([^/]+)$/, (request, res, [id]) => {
      this.chats = this.chats.filter((chat) => chat.id !== decodeURIComponent(id));
      res.writeHead(204).end();
    });
    this.pattern("POST", /^\/agents\/([^/]+)\/(authorize|revoke)$/, (request, res, [name, action]) => {
      const found = this.agents.find((entry) => entry.name === decodeURIComponent(name));
      if (!found) return sendJson(res, 404, { detail: "Agent unbekannt" });
      found.approved = action === "authorize";
      sendJson(res, 200, found);
    });
    this.pattern("PUT", /^\/agents\/([^/]+)$/, (request, res, [name]) => {
      const update = JSON.parse(request.body);
      const stored = { ...agent(decodeURIComponent(name)), ...update };
      const index = this.agents.findIndex((entry) => entry.name === stored.name);
      if (index >= 0) this.agents[index] = { ...this.agents[index], ...update };
      else this.agents.push(stored);
      sendJson(res, 200, stored);
    });
  }

  // The answer "Hallo", complete with its done event.
  defaultStream(request, res) {
    res.writeHead(200, { "Content-Type": "text/event-stream" });
    res.end(frame(token("Hallo")) + frame(done()));
  }

  // The requests received so far for `method` and a path (text or pattern).
  received(method, path) {
    return this.requests.filter(
      (request) =>
        request.method === method && (typeof path === "string" ? request.path === path : path.test(request.path)),
    );
  }

  // Answers the next chat stream with a stream the test drives.
  holdNextStream() {
    const held = new HeldStream();
    const previous = this.chatStream;
    this.chatStream = (request, res) => {
      this.chatStream = previous;
      held.attach(res);
    };
    return held;
  }
}

function sendJson(res, status, value) {
  res.writeHead(status, { "Content-Type": "application/json" });
  res.end(JSON.stringify(value));
}

const PORT_KEY = "vantrel-workstation.api-port";

// Opens the program, waits for its first start-up against the default port
// (where nothing answers) to settle, then points the page at `api` and loads
// it again. Waits until the agents are in the chat's agent list.
export async function openChatPage(harness, api, options = {}) {
  const { run, session } = await harness.open(options);
  const settled = () =>
    session.execute(`const refresh = document.getElementById("refresh");
      const notice = document.getElementById("notice");
      return !!refresh && !refresh.disabled && /notice (success|error)/.test(notice.className);`);
  await waitFor("the first start-up to settle", settled, { timeout: 60000 });
  await session.execute(`localStorage.setItem(arguments[0], arguments[1]);`, PORT_KEY, String(api.port));
  await reloadChatPage(session);
  return { run, session };
}

// One test file's program on the chat page with its stand-in `api`, started
// before the file's tests (`prepare(api)`, if given, sets up the stand-in's
// answers first); `finishChatPage` keeps the last screen as `shot` and ends
// both after them.
export async function startChatPage(fileUrl, api, prepare) {
  const harness = await Harness.start(fileUrl);
  try {
    await api.start();
    if (prepare) await prepare(api);
    const { session } = await openChatPage(harness, api);
    return { harness, api, session };
  } catch (error) {
    await finishChatPage({ harness, api });
    throw error;
  }
}

export async function finishChatPage({ harness, api, session }, shot) {
  if (session && shot) await harness.screenshot(session, shot).catch(() => undefined);
  await api?.stop();
  await harness?.stop();
}

// Before each test of such a file: the stand-in answers as at its start, with
// an empty request log, and no answer of an earlier test still running.
export async function readyChatPage({ api, session }) {
  api.reset();
  api.chatStream = api.defaultStream;
  api.requests = [];
  await waitFor("no answer running", async () => !(await chatView(session)).disabled.clear);
}

// Loads the page again and waits until the agents are in the chat's agent
// list, so the start-up sequence has run once more.
export async function reloadChatPage(session) {
  await session.execute(`window.__e2eOld = true; location.reload();`);
  await waitForReload(session);
}

// After a reload asked for with `window.__e2eOld = true`: waits until the new
// page has the agents in the chat's agent list.
export function waitForReload(session) {
  return waitFor(
    "the agents in the chat's list",
    () =>
      session.execute(
        `const list = document.getElementById("chat-agent");
         return !window.__e2eOld && !!list && [...list.options].some((option) => option.value !== "");`,
      ),
    { timeout: 60000 },
  );
}

// Texts and states of the chat view's elements, read in one call.
export function chatView(session) {
  return session.execute(`
    const text = (id) => document.getElementById(id).textContent;
    // A turn's text element, or the decorated content that took its place.
    const body = (turn) => turn.querySelector(":scope > p, :scope > .chat-decorated-content");
    const turns = [...document.querySelectorAll("#chat-messages > .chat-message")].map((turn) => ({
      role: turn.classList.contains("user") ? "user" : "assistant",
      header: turn.querySelector("span").textContent,
      text: body(turn).textContent,
      failed: body(turn).classList.contains("failed"),
      markup: body(turn).children.length,
    }));
    const disabled = (id) => document.getElementById(id).disabled;
    return {
      state: text("chat-state"),
      turns,
      empty: document.querySelector("#chat-messages > .chat-empty")?.textContent ?? null,
      input: document.getElementById("chat-input").value,
      tokens: text("chat-footer-tokens"),
      view: document.querySelector(".page.active")?.id ?? null,
      history: [...document.querySelectorAll("#chat-history-list .chat-history-entry")].map((entry) => ({
        title: entry.querySelector(".chat-history-title").textContent,
        active: entry.classList.contains("active"),
      })),
      historyText: text("chat-history-list"),
      disabled: {
        input: disabled("chat-input"),
        send: disabled("send-chat"),
        stop: disabled("stop-chat"),
        clear: disabled("clear-chat"),
        topbarNew: disabled("topbar-new-chat"),
        sidebarNew: disabled("sidebar-new-chat"),
        agent: disabled("chat-agent"),
      },
    };`);
}

// Puts `text` into the chat input and sends it with Enter.
export async function sendMessage(session, text) {
  const input = await session.find("#chat-input");
  await session.execute(`document.getElementById("chat-input").value = arguments[0];`, text);
  await session.type(input, "\uE007");
}

export async function click(session, css) {
  await session.click(await session.find(css));
}

// Clicks a button of the saved chat titled `title` ("title", "Exportieren" or
// "Loeschen"), opening the slide-in side menu first where the layout has one.
// WebDriver clicks where an element is, so nothing is clicked while the menu
// still slides (a click there could land on the entry's title). The list is
// rendered again after every save and delete, so a failed click (stale or not
// yet interactable element) is tried again with the entry looked up afresh;
// the entry's action menu is opened only while it is closed.
export async function historyAction(session, title, action) {
  await waitFor(`${action} of the saved chat ${title}`, async () => {
    const found = await session.execute(
      `const toggle = document.getElementById("menu-toggle");
       const side = document.getElementById("side-menu");
       if (getComputedStyle(toggle).display !== "none") {
         if (!side.classList.contains("open")) {
           toggle.click();
           return { sliding: true };
         }
         if (side.getBoundingClientRect().left !== 0) return { sliding: true };
       }
       const entry = [...document.querySelectorAll("#chat-history-list .chat-history-entry")]
         .find((candidate) => candidate.querySelector(".chat-history-title").textContent === arguments[0]);
       if (!entry) return null;
       const menu = entry.querySelector(".chat-history-menu");
       return {
         title: entry.querySelector(".chat-history-title"),
         menuButton: entry.querySelector(".chat-history-menu-button"),
         menuOpen: !menu.hidden,
         action: [...menu.querySelectorAll("button")].find((button) => button.textContent === arguments[1]) ?? null,
       };`,
      title,
      action,
    );
    if (!found) throw new Error(`no saved chat titled ${title}`);
    if (found.sliding) return false;
    const id = (element) => element[ELEMENT_KEY];
    if (action === "title") {
      await session.click(id(found.title));
      return true;
    }
    if (!found.action) throw new Error(`no menu button ${action} for ${title}`);
    if (!found.menuOpen) await session.click(id(found.menuButton));
    await session.click(id(found.action));
    return true;
  });
}


// Answers the page's next confirmation dialog(s) with `answer` and records their texts.
export function answerConfirm(session, answer) {
  return session.execute(
    `const answer = arguments[0];
     window.__e2eConfirms = window.__e2eConfirms || [];
     window.confirm = (text) => { window.__e2eConfirms.push(text); return answer; };`,
    answer,
  );
}

export function confirmTexts(session) {
  return session.execute("return window.__e2eConfirms || [];");
}

export { sleep, waitFor };
