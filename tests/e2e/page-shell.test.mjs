// The page shell as the user meets it: start-up against a local API that is
// down, failing or out of step, the version lock, the status poll, the top
// bar's toggle and shutdown, the tray's two page entries, the eleven views
// and the frame's layout at 1100 px and above 1280 px.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { StandInApi } from "./lib/api.mjs";
import { Harness } from "./lib/harness.mjs";
import { waitFor } from "./lib/poll.mjs";
import { withStatusRoutes, withViewLoads } from "./lib/standin-status.mjs";
import { TrayMenu } from "./lib/tray.mjs";
import { ELEMENT_KEY } from "./lib/webdriver.mjs";
import { showView } from "./lib/views.mjs";

const PORT_KEY = "vantrel-workstation.api-port";
const CPU_WEIGHT = "show vantrel.service --property=CPUWeight --value";
const SHUTDOWN = "*stack stop";
const VIEWS = [
  ["chat", "Chat", "Chat", "Dein lokaler AI-Arbeitsbereich"],
  ["agents", "Agenten", "Agenten", "Lokale Rollen, Berechtigungen und Werkzeuge"],
  ["models-page", "Modelle", "Modelle", "Lokale GGUF-Modelle und Runtime"],
  ["knowledge", "RAG / Wissen", "RAG / Wissen", "Projektkontext, Index und verifizierte Dateien"],
  ["tools", "Tools", "Tools", "Werkzeugrechte des aktiven Agenten"],
  ["automation", "Workflows", "Workflows", "Dienstverwaltung und kontrollierte Abläufe"],
  ["self-development", "Selbstentwicklung", "Selbstentwicklung", "Lokale Forge, Logs und Checkpoints"],
  ["plugins", "Plugins", "Plugins", "Registry, Aktivierung und deklarative UI"],
  ["code-review", "Code-Kontrolle", "Code-Kontrolle", "Review, Korrektur und Speichern unter"],
  ["terminal", "Terminal", "Terminal", "Kontrollierte lokale Befehle"],
  ["control", "Einstellungen", "Einstellungen", "Status, Diagnose, Release und Konfiguration"],
];

let harness;
let api;

before(async () => {
  harness = await Harness.start(import.meta.url);
  api = await withStatusRoutes(new StandInApi()).start();
  withViewLoads(api);
});

after(async () => {
  try {
    await harness?.stop();
  } finally {
    await api?.stop();
  }
});

// What the user sees of the shell, read in one call.
function shell(session) {
  return session.execute(`
    const byId = (id) => document.getElementById(id);
    const text = (id) => byId(id).textContent;
    return {
      notice: text("notice"),
      noticeClass: byId("notice").className,
      version: text("version"),
      send: byId("send-chat").disabled,
      refresh: byId("refresh").disabled,
      footer: [...document.querySelectorAll(".global-footer > span")].map((span) => span.textContent),
      footerClasses: [byId("footer-fastapi").className, byId("footer-llama").className],
      services: [byId("settings-services-state").className, text("settings-services-state")],
      indicator: [byId("sidebar-kernel-dot").className, text("sidebar-system-label"), text("sidebar-system-detail")],
      diagnosis: [byId("diagnostic-summary").className, text("diagnostic-summary")],
      overview: byId("overview").children.length,
      models: byId("models").children.length,
      toggle: [byId("background-mode").checked, byId("background-mode").disabled, byId("background-mode-control").className],
      shutdown: byId("shutdown-workstation").disabled,
      view: document.querySelector(".page.active")?.id ?? null,
      title: text("page-title"),
      subtitle: text("page-subtitle"),
      inspector: text("inspector-title"),
    };`);
}

// Waits until the start-up sequence and its full refresh have settled.
async function settled(session) {
  return waitFor(
    "the full refresh to settle",
    async () => {
      const state = await shell(session);
      return !state.refresh && /notice (success|error)/.test(state.noticeClass) ? state : null;
    },
    { timeout: 60000 },
  );
}

// Opens the program (its page starts against the default port, where
// nothing answers) and waits for the first refresh to settle.
async function openPage(options) {
  const { run, session } = await harness.open(options);
  await waitFor("the page shell", () => session.execute("return !!document.getElementById('refresh');"), {
    timeout: 60000,
  });
  const first = await settled(session);
  return { run, session, first };
}

// Points the page at the stand-in and loads it again.
async function useStandIn(session) {
  await session.execute(
    `window.__e2eOld = true; localStorage.setItem(arguments[0], arguments[1]); location.reload();`,
    PORT_KEY,
    String(api.port),
  );
  await waitFor("the page to load again", () =>
    session.execute("return !window.__e2eOld && !!document.getElementById('refresh');"),
  );
  return settled(session);
}

// Points the page back at the default port (where nothing answers) unless
// it already is, so the page starts as on a machine whose API is down.
async function useDefaultPort(session) {
  if ((await session.execute("return localStorage.getItem(arguments[0]);", PORT_KEY)) === null) {
    return shell(session);
  }
  await session.execute(`window.__e2eOld = true; localStorage.removeItem(arguments[0]); location.reload();`, PORT_KEY);
  await waitFor("the page to load again", () =>
    session.execute("return !window.__e2eOld && !!document.getElementById('refresh');"),
  );
  return settled(session);
}

// Points the page at the stand-in unless it already is.
async function ensureStandIn(session) {
  const port = await session.execute("return localStorage.getItem(arguments[0]);", PORT_KEY);
  if (port !== String(api.port)) await useStandIn(session);
}

async function click(session, css) {
  await session.click(await session.find(css));
}

const sidebarRect = (session) =>
  session.execute(`const r = document.getElementById("side-menu").getBoundingClientRect(); return [r.left, r.right];`);

// The slide-in menu moves for 0.14 s; wait until it is all in or all out.
async function menuAt(session, open) {
  await waitFor(open ? "the side menu to slide in" : "the side menu to slide out", async () => {
    const [left, right] = await sidebarRect(session);
    return open ? left === 0 : right <= 0;
  });
}

function answerConfirm(session, answer) {
  return session.execute(
    `const answer = arguments[0];
     window.__e2eConfirms = [];
     window.confirm = (text) => { window.__e2eConfirms.push(text); return answer; };`,
    answer,
  );
}

const confirmTexts = (session) => session.execute("return window.__e2eConfirms || [];");

async function refreshAndSettle(session) {
  await session.execute("window.__e2eRefreshed = false; document.getElementById('notice').className = 'notice';");
  await click(session, "#refresh");
  return settled(session);
}

function resetStandIn() {
  api.scenario("status", "ok");
  api.scenario("diagnosis", "ok");
  api.scenario("settings", "ok");
  api.records.status.version = "1.0.10";
}

const HEALTHY_FOOTER = [
  "CPU 12.5%",
  "GPU n/a",
  "RAM 40.6% (13.0 GiB / 32.0 GiB)",
  "Modell qwen2.5-coder-7b-instruct",
  "Agent planner",
  "FastAPI OK",
  "llama.cpp OK",
  "Token Gesamt 48.213",
];

describe("one program run against the stand-in", () => {
  let run;
  let session;

  before(async () => {
    harness.fakes.clearRules();
    harness.fakes.answer("systemctl", CPU_WEIGHT, { stdout: "10\n" });
    ({ run, session } = await openPage());
  });


  test("with the API down at start the page says so everywhere", async () => {
    const state = await useDefaultPort(session);
    assert.equal(state.notice, "FastAPI ist nicht erreichbar: Unbekannter Fehler");
    assert.equal(state.noticeClass, "notice error");
    assert.equal(state.version, "Offline");
    assert.equal(state.send, true);
    assert.deepEqual(state.footer, [
      "CPU n/a",
      "GPU n/a",
      "RAM n/a",
      "Modell n/a",
      "Agent n/a",
      "FastAPI Fail",
      "llama.cpp Fail",
      "Token Gesamt 0",
    ]);
    assert.deepEqual(state.footerClasses, ["footer-status fail", "footer-status fail"]);
    // No status was ever read, so the services' line still shows its first text.
    assert.deepEqual(state.services, ["service-control-state", "Dienststatus wird geladen …"]);
    assert.deepEqual(state.indicator, ["system-dot offline", "Dienststatus prüfen", "FastAPI n/a · llama.cpp n/a"]);
    // The toggle shows what systemd reported (weight 10: background).
    assert.deepEqual(state.toggle, [true, false, "topbar-mode-control active"]);
  });

  test("a healthy stand-in fills every surface and lifts the lock", async () => {
    resetStandIn();
    const state = await useStandIn(session);
    assert.equal(state.notice, "Vantrel Workstation ist erreichbar.");
    assert.equal(state.noticeClass, "notice success");
    assert.equal(state.version, "Desktop 1.0.10 · Kernel 1.0.10");
    assert.equal(state.send, false);
    // The agents load after the refresh; the status bar follows the selection.
    const footer = await waitFor("the selected agent in the status bar", async () => {
      const now = (await shell(session)).footer;
      return now[4] === "Agent planner" ? now : null;
    });
    assert.deepEqual(footer, HEALTHY_FOOTER);
    assert.deepEqual(state.services, ["service-control-state success", "FastAPI und llama.cpp sind erreichbar."]);
    assert.deepEqual(state.indicator, ["system-dot online", "Alle Systeme betriebsbereit", "FastAPI OK · llama.cpp OK"]);
    assert.deepEqual(state.diagnosis, [
      "diagnostic-summary warning",
      "1 Abweichung(en) erkannt. Alle vorgeschlagenen Maßnahmen sind automatisierbar.",
    ]);
    assert.equal(state.overview, 4);
    assert.equal(state.models, 2);
  });

  test('"/status" answering 500 names the status in the notice', async () => {
    resetStandIn();
    await ensureStandIn(session);
    const reachable = ["service-control-state success", "FastAPI und llama.cpp sind erreichbar."];
    await waitFor("a status read in the services' line", async () =>
      JSON.stringify((await shell(session)).services) === JSON.stringify(reachable));
    api.scenario("status", "error", { status: 500 });
    const state = await refreshAndSettle(session);
    assert.equal(state.notice, "FastAPI ist nicht erreichbar: Statusabfrage fehlgeschlagen (HTTP 500).");
    assert.equal(state.version, "Offline");
    assert.equal(state.send, true);
    assert.equal(state.overview, 0);
    assert.equal(state.models, 0);
    // Only a status read rewrites the services' line.
    assert.deepEqual(state.services, reachable);
  });

  test("a status record that fails its check counts as unreachable", async () => {
    resetStandIn();
    await ensureStandIn(session);
    api.scenario("status", "invalid");
    const state = await refreshAndSettle(session);
    assert.equal(state.notice, "FastAPI ist nicht erreichbar: Die API hat ungültige Statusdaten geliefert.");
    assert.equal(state.footer[0], "CPU n/a");
  });

  test("status fine but diagnosis failing: reachable, the diagnosis not", async () => {
    resetStandIn();
    await ensureStandIn(session);
    api.scenario("diagnosis", "error", { status: 503 });
    const state = await refreshAndSettle(session);
    assert.equal(state.notice, "Vantrel Workstation ist erreichbar, die Diagnose jedoch nicht.");
    assert.equal(state.noticeClass, "notice error");
    assert.deepEqual(state.diagnosis, ["diagnostic-summary critical", "Diagnose fehlgeschlagen (HTTP 503)."]);
    // The version lock follows the versions as usual.
    assert.equal(state.version, "Desktop 1.0.10 · Kernel 1.0.10");
    assert.equal(state.send, false);
  });

  test("a version conflict holds the chat until a refresh finds the versions equal", async () => {
    resetStandIn();
    await ensureStandIn(session);
    api.records.status.version = "1.0.10 ";
    let state = await refreshAndSettle(session);
    assert.equal(
      state.notice,
      "Versionskonflikt: Desktop 1.0.10, API 1.0.10 . Bitte Projekt-Services und Desktop gemeinsam aktualisieren.",
    );
    assert.equal(state.noticeClass, "notice error");
    assert.equal(state.version, "Desktop 1.0.10 · Kernel 1.0.10 ");
    assert.equal(state.send, true);

    api.records.status.version = "1.0.10";
    state = await refreshAndSettle(session);
    assert.equal(state.notice, "Vantrel Workstation ist erreichbar.");
    assert.equal(state.send, false);
  });

  test("the poll refills the status bar after a failed refresh but keeps the lock", async () => {
    resetStandIn();
    await ensureStandIn(session);
    api.scenario("status", "down");
    let state = await refreshAndSettle(session);
    assert.equal(state.notice, "FastAPI ist nicht erreichbar: Unbekannter Fehler");
    assert.equal(state.footer[0], "CPU n/a");

    api.scenario("status", "ok");
    api.records.status.system_metrics.cpu_usage_percent = 33.35;
    state = await waitFor(
      "a poll to refill the status bar",
      async () => {
        const now = await shell(session);
        return now.footer[0] !== "CPU n/a" ? now : null;
      },
      { timeout: 20000, interval: 100 },
    );
    api.records.status.system_metrics.cpu_usage_percent = 12.5;
    assert.equal(state.footer[0], "CPU 33.4%");
    assert.equal(state.footer[5], "FastAPI OK");
    assert.equal(state.version, "Offline");
    assert.equal(state.notice, "FastAPI ist nicht erreichbar: Unbekannter Fehler");
    assert.equal(state.send, true);
    assert.deepEqual(state.indicator, ["system-dot online", "Alle Systeme betriebsbereit", "FastAPI OK · llama.cpp OK"]);
  });

  test("the background toggle switches through the helper and goes back on failure", async () => {
    resetStandIn();
    await ensureStandIn(session);
    await refreshAndSettle(session);
    harness.fakes.clearCalls();
    await click(session, "#background-mode-control");
    let state = await waitFor("the switch to normal mode", async () => {
      const now = await shell(session);
      return now.noticeClass === "notice success" && !now.toggle[1] ? now : null;
    });
    assert.equal(state.notice, "Normalmodus aktiv. Die AI-Dienste verwenden wieder normale Ressourcenprioritaeten.");
    assert.deepEqual(state.toggle, [false, false, "topbar-mode-control"]);
    assert.ok(
      harness.fakes.calls("pkexec").some((call) => call.args.slice(-2).join(" ") === "priority normal"),
      JSON.stringify(harness.fakes.calls("pkexec")),
    );

    harness.fakes.answer("pkexec", "*priority background", { status: 1, stderr: "Zugriff verweigert\n" });
    await click(session, "#background-mode-control");
    state = await waitFor("the refused switch", async () => {
      const now = await shell(session);
      return now.noticeClass === "notice error" && !now.toggle[1] ? now : null;
    });
    // The handler's own text, not the helper's.
    assert.equal(state.notice, "Hintergrundmodus konnte nicht geaendert werden.");
    assert.deepEqual(state.toggle, [false, false, "topbar-mode-control"]);
  });

  test("a declined shutdown sends nothing; a failed one leaves the program running", async () => {
    harness.fakes.clearCalls();
    await answerConfirm(session, false);
    const before = await shell(session);
    await click(session, "#shutdown-workstation");
    await waitFor("the question", async () => (await confirmTexts(session)).length === 1);
    assert.deepEqual(harness.fakes.calls("pkexec"), []);
    assert.equal((await shell(session)).notice, before.notice);

    harness.fakes.answer("pkexec", SHUTDOWN, { status: 1, stderr: "Stopp verweigert\n" });
    await answerConfirm(session, true);
    await click(session, "#shutdown-workstation");
    const state = await waitFor("the failed shutdown", async () => {
      const now = await shell(session);
      return now.noticeClass === "notice error" && !now.shutdown ? now : null;
    });
    assert.equal(state.notice, "Workstation konnte nicht vollständig ausgeschaltet werden.");
    assert.equal(state.toggle[1], false);
    assert.deepEqual(
      harness.fakes.calls("pkexec").map((call) => call.args.slice(-2).join(" ")),
      ["stack stop"],
      "only the confirmed shutdown ran",
    );
    assert.deepEqual(await confirmTexts(session), [
      "Vantrel Workstation vollständig ausschalten?\n\nLaufende Modellanfragen und Selbstentwicklungsaufgaben werden beendet. FastAPI und llama.cpp werden gestoppt; die Anwendung bleibt nicht im Tray.",
    ]);
    assert.ok(run.alive());
  });

  test('the tray\'s "Status aktualisieren" runs a full refresh in the page', async () => {
    resetStandIn();
    await ensureStandIn(session);
    const tray = await TrayMenu.of(run.pid());
    const plans = api.readsOf("diagnosis");
    await session.execute("document.getElementById('notice').className = 'notice';");
    await tray.click("Status aktualisieren");
    await settled(session);
    // Only the full refresh reads the diagnosis; the poll reads the status alone.
    assert.ok(api.readsOf("diagnosis") > plans);
  });

  test('the tray\'s "Workstation AUS" shows the chat and asks first', async () => {
    const tray = await TrayMenu.of(run.pid());
    await showView(session, "control");
    assert.equal((await shell(session)).view, "page-control");
    await answerConfirm(session, false);
    await tray.click("Workstation AUS");
    await waitFor("the confirmation", async () => (await confirmTexts(session)).length === 1);
    const state = await shell(session);
    assert.equal(state.view, "page-chat");
    assert.equal(state.title, "Chat");
  });

  test("the eleven views by navigation, through the slide-in menu at 1100 px", async () => {
    for (const [key, label, title, subtitle] of VIEWS) {
      await menuAt(session, false);
      await click(session, "#menu-toggle");
      await menuAt(session, true);
      const buttons = await session.findAll(".nav-button");
      let clicked = false;
      for (const button of buttons) {
        if ((await session.attribute(button, "data-page")) === key) {
          assert.equal(await session.execute("return arguments[0].textContent;", { [ELEMENT_KEY]: button }), label);
          await session.click(button);
          clicked = true;
          break;
        }
      }
      assert.ok(clicked, key);
      const state = await shell(session);
      assert.deepEqual([state.view, state.title, state.subtitle], [`page-${key}`, title, subtitle], key);
      const nav = await session.execute(`
        return [...document.querySelectorAll(".nav-button")]
          .filter((b) => b.classList.contains("active") || b.hasAttribute("aria-current"))
          .map((b) => [b.dataset.page, b.getAttribute("aria-current")]);`);
      assert.deepEqual(nav, [[key, "page"]], key);
      assert.equal(
        await session.execute("return document.getElementById('side-menu').classList.contains('open');"),
        false,
      );
    }
    const titles = await session.execute(`
      return [...document.querySelectorAll(".nav-button")].map((b) => { b.click(); return document.getElementById("inspector-title").textContent; });`);
    assert.deepEqual(titles, [
      "Chat-Kontext", "Agenten", "Modelle", "Projektkontext", "Tools", "Workflows",
      "Selbstentwicklung", "Plugins", "Status", "Terminal", "Status",
    ]);
  });

  test("the narrow layout at 1100 px: menu button, slide-in sidebar over a backdrop, no inspector", async () => {
    await showView(session, "chat");
    await menuAt(session, false);
    const layout = () =>
      session.execute(`
        const rect = (id) => { const r = document.getElementById(id).getBoundingClientRect(); return [Math.round(r.left), Math.round(r.width)]; };
        const shown = (id) => getComputedStyle(document.getElementById(id)).display !== "none";
        return {
          width: window.innerWidth,
          sidebar: rect("side-menu"),
          menuToggle: shown("menu-toggle"),
          backdrop: shown("menu-backdrop"),
          inspector: shown("workspace-inspector"),
          // The closed panel is hidden as well as out of view: nothing of it is shown or reachable.
          navigationShown: document.querySelector(".nav-button").checkVisibility({ visibilityProperty: true }),
          scroll: [document.documentElement.scrollHeight <= window.innerHeight, document.documentElement.scrollWidth <= window.innerWidth],
        };`);
    const closed = await layout();
    assert.equal(closed.width, 1100);
    assert.equal(closed.menuToggle, true);
    assert.equal(closed.inspector, false);
    assert.equal(closed.backdrop, false);
    assert.ok(closed.sidebar[0] + closed.sidebar[1] <= 0, JSON.stringify(closed.sidebar));
    assert.equal(closed.navigationShown, false);
    assert.deepEqual(closed.scroll, [true, true]);
    await harness.screenshot(session, "narrow-1100");

    await click(session, "#menu-toggle");
    await menuAt(session, true);
    const open = await layout();
    assert.deepEqual(open.sidebar, [0, 260]);
    assert.equal(open.navigationShown, true);
    assert.equal(open.backdrop, true);
    assert.equal(
      await session.execute("return document.getElementById('menu-toggle').getAttribute('aria-expanded');"),
      "true",
    );
    await harness.screenshot(session, "narrow-1100-menu-open");
    // The backdrop lies under the panel; click it right of the panel.
    await session.clickAt(800, 400);
    await waitFor("the side menu to close", async () => !(await layout()).backdrop);
    await menuAt(session, false);
  });

  test("above 1280 px the frame has three columns and the inspector folds away", async () => {
    await session.command("POST", "/window/rect", { width: 1440, height: 800 });
    await waitFor("the wider window", () => session.execute("return window.innerWidth > 1280;"));
    const columns = () =>
      session.execute(`
        const width = (id) => Math.round(document.getElementById(id).getBoundingClientRect().width);
        const shown = (id) => getComputedStyle(document.getElementById(id)).display !== "none";
        return {
          sidebar: width("side-menu"),
          inspector: shown("workspace-inspector") ? width("workspace-inspector") : 0,
          host: Math.round(document.querySelector(".page-host").getBoundingClientRect().width),
          window: window.innerWidth,
          menuToggle: shown("menu-toggle"),
          pressed: document.getElementById("inspector-toggle").getAttribute("aria-pressed"),
        };`);
    const wide = await columns();
    assert.equal(wide.sidebar, 244);
    assert.equal(wide.inspector, 350);
    assert.equal(wide.host, wide.window - 244 - 350);
    assert.equal(wide.menuToggle, false);
    await harness.screenshot(session, "wide-1440");

    await click(session, "#inspector-toggle");
    const folded = await columns();
    assert.equal(folded.inspector, 0);
    assert.equal(folded.pressed, "false");
    assert.equal(folded.host, folded.window - 244);
    await click(session, "#inspector-toggle");
    assert.equal((await columns()).inspector, 350);
    await session.command("POST", "/window/rect", { width: 1100, height: 800 });
  });

  // Last: the program ends here.
  test("a confirmed shutdown that succeeds ends the program with status 0", async () => {
    harness.fakes.clearRules();
    harness.fakes.clearCalls();
    await answerConfirm(session, true);
    await click(session, "#shutdown-workstation").catch(() => undefined);
    assert.equal(await run.waitForExit(15000), 0);
    const stops = harness.fakes.calls("pkexec").map((call) => call.args.slice(-2).join(" "));
    assert.deepEqual(stops, ["stack stop"]);
  });
});
