// The workflows view and the settings view's service buttons in the real
// program: the catalogue's cards, a run through the local API, a run as root
// after confirmation, failing runs, and the three service buttons with the
// argument vectors they make the fake pkexec run.
import { after, before, beforeEach, describe, test } from "node:test";
import assert from "node:assert/strict";
import { join } from "node:path";
import { HELPER } from "./lib/fakes.mjs";
import { Harness } from "./lib/harness.mjs";
import { waitFor } from "./lib/poll.mjs";
import { answerConfirm, confirmTexts } from "./lib/standin-chat.mjs";
import {
  freshStart,
  line,
  lineHistory,
  lineShowing,
  openWorkstation,
  reloadPage,
  requestsSince,
  watchLine,
  workflow,
  workflowCatalog,
} from "./lib/standin-workflows.mjs";
import { showView } from "./lib/views.mjs";

// The workflows view as the user sees it.
function automationView(session) {
  return session.execute(`
    const state = document.getElementById("automation-state");
    return {
      state: [state.className, state.textContent],
      refresh: document.getElementById("automation-refresh").disabled,
      groups: [...document.querySelectorAll("#automation-list > .automation-group")].map((group) => ({
        heading: group.querySelector("h3").textContent,
        cards: [...group.querySelectorAll(".automation-list > .automation-card")].map((card) => ({
          label: card.querySelector(".automation-heading h3").textContent,
          badge: [card.querySelector(".automation-mode").className, card.querySelector(".automation-mode").textContent],
          warning: card.querySelector("p .automation-warning")?.textContent ?? null,
          description: card.querySelector("p").firstChild.textContent,
          steps: [...card.querySelectorAll(".automation-steps li")].map((li) => li.textContent),
          button: [card.querySelector("button").className, card.querySelector("button").textContent, card.querySelector("button").disabled],
        })),
      })),
      result: [...document.querySelectorAll("#automation-result > p")].map((p) => [p.className, p.textContent]),
    };`);
}

const clickCard = (session, label) =>
  session.execute(
    `[...document.querySelectorAll("#automation-list .automation-card")]
       .find((card) => card.querySelector("h3").textContent === arguments[0]).querySelector("button").click();`,
    label,
  );

const asRoot = (root, ...args) => ({ cwd: root, args });

describe("workflows and service buttons", () => {
  let harness, api, session, root, mark;
  const pkexecRuns = () => harness.fakes.calls("pkexec").map(({ cwd, args }) => ({ cwd, args }));
  // The requests of the running test.
  const sent = () => api.requests.slice(mark);
  const received = (method, path) => requestsSince(api, mark, method, path).length;

  before(async () => {
    harness = await Harness.start(import.meta.url);
    root = harness.projectRoot;
    ({ api, session } = await openWorkstation(harness));
  });

  beforeEach(async () => {
    api.workflows = workflowCatalog();
    api.workflowsAnswer = null;
    api.runDelay = 0;
    mark = await freshStart(harness, session, api);
  });

  after(async () => {
    await harness?.stop();
    await api?.stop();
  });

  test("showing the view loads the catalogue into two groups of cards", async () => {
    api.workflows = workflowCatalog([...workflowCatalog().workflows.map((entry) => entry.name), "backup_models"]);
    const before = received("GET", "/workflows");
    await showView(session, "automation");
    await waitFor("the cards", async () => (await automationView(session)).state[0] === "automation-state success");
    const view = await automationView(session);
    assert.equal(received("GET", "/workflows"), before + 1);
    assert.deepEqual(view.state, ["automation-state success", "7 kontrollierte Abläufe verfügbar."]);
    assert.deepEqual(view.groups.map((group) => [group.heading, group.cards.map((card) => card.label)]), [
      ["Dienste:", ["Status prüfen", "Lokale AI-Dienste starten", "Lokale AI-Dienste stoppen", "AI-Dienste resetten"]],
      ["Installation:", ["Installation ausführen", "Installation reparieren"]],
    ]);
    const [audit, start, , restart] = view.groups[0].cards;
    assert.deepEqual(audit, {
      label: "Status prüfen",
      badge: ["automation-mode readonly", "Nur Prüfung"],
      warning: null,
      description: "Beschreibung von status_audit",
      steps: ["systemctl is-active vantrel", "curl /status"],
      button: ["automation-button", "Jetzt prüfen", false],
    });
    assert.equal(start.warning, null);
    assert.deepEqual(restart.badge, ["automation-mode guarded", "Freigabe erforderlich"]);
    assert.equal(restart.warning, "Kann die API-Verbindung während der Ausführung unterbrechen.");
    assert.deepEqual(restart.button, ["automation-button guarded", "Prüfen und ausführen", false]);
    await harness.screenshot(session, "workflow-cards");

    // A second showing does not load again; "Neu laden" does.
    await showView(session, "chat");
    await showView(session, "automation");
    assert.equal(received("GET", "/workflows"), before + 1);
    api.workflows = workflowCatalog(["start_stack", "stop_stack"]);
    await session.execute(`document.getElementById("automation-refresh").click();`);
    await waitFor("the new catalogue", async () => (await automationView(session)).state[1] === "2 kontrollierte Abläufe verfügbar.");
    assert.deepEqual((await automationView(session)).groups.map((group) => [group.heading, group.cards.length]), [
      ["Dienste:", 2],
      ["Installation:", 0],
    ]);
  });

  test("a failed load empties the cards and names the failure", async () => {
    await showView(session, "automation");
    await waitFor("the cards", async () => (await automationView(session)).groups.length === 2);
    for (const [answer, text] of [
      [{ status: 500, body: { detail: "Katalog gesperrt" } }, "Automationen konnten nicht geladen werden: Katalog gesperrt"],
      [{ status: 200, body: { default_workflow: "x", workflows: [] } }, "Die API hat einen ungültigen Automationskatalog geliefert."],
      ["drop", "Dienstverwaltung konnte nicht geladen werden."],
    ]) {
      api.workflowsAnswer = answer;
      await session.execute(`document.getElementById("automation-refresh").click();`);
      await waitFor(`the failure ${text}`, async () => (await automationView(session)).state[1] === text);
      const view = await automationView(session);
      assert.deepEqual(view.state, ["automation-state error", text]);
      assert.deepEqual(view.groups, []);
      assert.equal(view.refresh, false);
    }
  });

  test("a workflow without confirmation runs through the local API, unasked", async () => {
    api.runResults.status_audit = {
      workflow: "status_audit",
      description: "",
      confirmed: false,
      requires_confirmation: false,
      completed: false,
      steps: [
        { step: "a", return_code: 0 },
        { step: "b", return_code: 2 },
      ],
      failed_step: "b",
    };
    await showView(session, "automation");
    await waitFor("the cards", async () => (await automationView(session)).groups.length === 2);
    const plans = received("GET", "/installation/plan");
    api.runDelay = 1000;
    await clickCard(session, "Status prüfen");
    await waitFor("the running line", async () => (await automationView(session)).state[1] === "Status prüfen läuft …");
    // While it runs, its own cards and the service buttons start nothing.
    assert.ok((await automationView(session)).groups.every((group) => group.cards.every((card) => card.button[2])));
    await session.execute(`document.getElementById("settings-services-start").click();`);
    await waitFor("the outcome", async () => (await automationView(session)).state[1] === "Abbruch bei b.");
    api.runDelay = 0;
    const runs = requestsSince(api, mark, "POST", "/workflows/status_audit/run");
    assert.deepEqual(runs.map((request) => request.body), ['{"confirmed":false}']);
    let view = await automationView(session);
    assert.deepEqual(view.state, ["automation-state error", "Abbruch bei b."]);
    assert.deepEqual(view.result, [
      ["success", "a · Exit-Code 0"],
      ["error", "b · Exit-Code 2"],
    ]);
    assert.deepEqual(await confirmTexts(session), []);
    assert.equal(received("GET", "/installation/plan"), plans, "no full refresh after an incomplete run");

    api.runResults.status_audit = { ...api.runResults.status_audit, completed: true, steps: [], failed_step: null };
    await clickCard(session, "Status prüfen");
    await waitFor("the full refresh", () => received("GET", "/installation/plan") > plans);
    view = await automationView(session);
    assert.deepEqual(view.state, ["automation-state success", "Status prüfen wurde vollständig abgeschlossen."]);
    assert.deepEqual(view.result, []);
    assert.deepEqual(pkexecRuns(), []);
  });

  test("a workflow that requires confirmation asks first and runs as root", async () => {
    await showView(session, "automation");
    await waitFor("the cards", async () => (await automationView(session)).groups.length === 2);
    await answerConfirm(session, false);
    await clickCard(session, "AI-Dienste resetten");
    let view = await automationView(session);
    assert.deepEqual(view.state, ["automation-state", "Aktion wurde nicht freigegeben."]);
    assert.deepEqual(view.result, [["", "Noch keine Aktion ausgeführt."]]);
    assert.deepEqual(pkexecRuns(), []);
    assert.deepEqual(await confirmTexts(session), [
      "AI-Dienste resetten wirklich ausführen?\n\n" +
        "Kernel-Schritte: systemctl restart vantrel.service → systemctl restart vantrel-api.service\n\n" +
        "Die lokale API-Verbindung kann dabei unterbrochen werden.\n\n" +
        "Der Ablauf startet unmittelbar nach dieser Freigabe.",
    ]);

    await answerConfirm(session, true);
    const plans = received("GET", "/installation/plan");
    await clickCard(session, "Lokale AI-Dienste starten");
    await waitFor("the outcome", async () => (await automationView(session)).state[0] === "automation-state success");
    view = await automationView(session);
    assert.deepEqual(view.state, ["automation-state success", "Lokale AI-Dienste starten wurde mit Root-Freigabe abgeschlossen."]);
    assert.deepEqual(view.result, [["success", "Privilegierter Workflow abgeschlossen: start_stack"]]);
    assert.equal((await confirmTexts(session)).at(-1),
      "Lokale AI-Dienste starten wirklich ausführen?\n\n" +
        "Kernel-Schritte: systemctl start vantrel.service → systemctl start vantrel-api.service\n\n" +
        "Der Ablauf startet unmittelbar nach dieser Freigabe.");
    assert.deepEqual(pkexecRuns(), [
      asRoot(root, HELPER, "systemctl", "start", "vantrel.service"),
      asRoot(root, HELPER, "systemctl", "start", "vantrel-api.service"),
    ]);
    assert.deepEqual(sent().filter((request) => request.path.startsWith("/workflows/")), []);
    await waitFor("the cards enabled after the refresh", async () =>
      received("GET", "/installation/plan") > plans &&
      (await automationView(session)).groups.every((group) => group.cards.every((card) => !card.button[2])));
  });

  test("a refused root run shows the view's own text and keeps the last result", async () => {
    harness.fakes.answer("pkexec", "*", { status: 126, stderr: "Nicht autorisiert\n" });
    api.runResults.status_audit = {
      workflow: "status_audit", description: "", confirmed: false, requires_confirmation: false,
      completed: false, steps: [{ step: "a", return_code: 0 }], failed_step: null,
    };
    await showView(session, "automation");
    await waitFor("the cards", async () => (await automationView(session)).groups.length === 2);
    await clickCard(session, "Status prüfen");
    await waitFor("the local run", async () => (await automationView(session)).state[1] === "Abbruch bei unbekanntem Schritt.");
    await clickCard(session, "Installation reparieren");
    await waitFor("the failure", async () => (await automationView(session)).state[1] === "Aktion ist fehlgeschlagen.");
    const view = await automationView(session);
    assert.deepEqual(view.state, ["automation-state error", "Aktion ist fehlgeschlagen."]);
    assert.deepEqual(view.result, [["success", "a · Exit-Code 0"]]);
    assert.equal(view.refresh, false);
    assert.ok(view.groups.every((group) => group.cards.every((card) => !card.button[2])));
    assert.deepEqual(pkexecRuns(), [
      asRoot(root, join(root, ".venv/bin/python"), join(root, "src/main.py"), "install"),
    ]);
  });

  test("the three service buttons confirm and run their workflow as root", async () => {
    const cases = [
      ["settings-services-start", "start_stack", "Lokale AI-Dienste starten", [["start", "vantrel.service"], ["start", "vantrel-api.service"]]],
      ["settings-services-stop", "stop_stack", "Lokale AI-Dienste stoppen", [["stop", "vantrel-api.service"], ["stop", "vantrel.service"]]],
      ["settings-services-restart", "restart_stack", "AI-Dienste resetten", [["restart", "vantrel.service"], ["restart", "vantrel-api.service"]]],
    ];
    await showView(session, "control");
    for (const [id, name, label, units] of cases) {
      harness.fakes.clearCalls();
      await watchLine(session, "settings-services-state");
      const plans = received("GET", "/installation/plan");
      await session.execute(`document.getElementById(arguments[0]).click();`, id);
      await waitFor(`the refresh after ${name}`, async () => received("GET", "/installation/plan") > plans
        && (await line(session, "settings-services-state"))[1] === "FastAPI und llama.cpp sind erreichbar.");
      // The refresh's status (and any poll's) rewrites the line at once; the record keeps what the action wrote.
      const shown = await lineHistory(session, "settings-services-state");
      assert.deepEqual(shown.filter(([, text]) => text.startsWith(label)), [
        ["service-control-state active", `${label} läuft …`],
        ["service-control-state success", `${label} wurde mit Root-Freigabe abgeschlossen.`],
      ]);
      assert.deepEqual(pkexecRuns(), units.map(([action, unit]) => asRoot(root, HELPER, "systemctl", action, unit)));
      assert.equal((await confirmTexts(session)).at(-1),
        `${label} wirklich ausführen?\n\nKernel-Schritte: ${workflow(name).steps.join(" → ")}`);
    }
    // The catalogue was loaded once, for the first button, and never shown.
    assert.deepEqual(await line(session, "automation-state"), ["automation-state", "Dienstverwaltung wurde noch nicht geladen."]);
    await showView(session, "automation");
    assert.deepEqual(await line(session, "automation-state"), ["automation-state", "Dienstverwaltung wurde noch nicht geladen."]);
    assert.equal(received("GET", "/workflows"), 1);
    assert.deepEqual(sent().filter((request) => request.path.startsWith("/workflows/")), []);
  });

  test("after a successful stop whose refresh cannot read the status, the line keeps the outcome", async () => {
    await showView(session, "control");
    const plans = received("GET", "/installation/plan");
    // The stopped stack no longer answers the status read.
    api.scenario("status", "error", { status: 503 });
    try {
      await session.execute(`document.getElementById("settings-services-stop").click();`);
      await waitFor("the refresh after the stop", async () => received("GET", "/installation/plan") > plans
        && (await line(session, "notice"))[1].startsWith("FastAPI ist nicht erreichbar")
        && !(await session.execute(`return document.getElementById("refresh").disabled;`)));
      assert.deepEqual(await line(session, "settings-services-state"),
        ["service-control-state success", "Lokale AI-Dienste stoppen wurde mit Root-Freigabe abgeschlossen."]);
    } finally {
      api.scenario("status", "ok");
    }
  });

  test("a service button declined, missing from the catalogue or refused as root", async () => {
    await showView(session, "control");
    await answerConfirm(session, false);
    await session.execute(`document.getElementById("settings-services-stop").click();`);
    assert.deepEqual(await lineShowing(session, "settings-services-state", "Dienstaktion wurde nicht freigegeben."), ["service-control-state", "Dienstaktion wurde nicht freigegeben."]);
    assert.deepEqual(pkexecRuns(), []);

    await answerConfirm(session, true);
    harness.fakes.answer("pkexec", "*", { status: 126, stderr: "Request dismissed\n" });
    await session.execute(`document.getElementById("settings-services-restart").click();`);
    assert.deepEqual(await lineShowing(session, "settings-services-state", "Dienstaktion ist fehlgeschlagen."), ["service-control-state error", "Dienstaktion ist fehlgeschlagen."]);
    assert.equal(pkexecRuns().length, 1);
    assert.deepEqual(
      await session.execute(`return ["start", "stop", "restart"].map((b) => document.getElementById("settings-services-" + b).disabled);`),
      [false, false, false],
    );

    // After a fresh start the button loads a catalogue that lacks its workflow.
    await reloadPage(session, api);
    await answerConfirm(session, true);
    api.workflows = workflowCatalog(["status_audit", "restart_stack"]);
    const asked = (await confirmTexts(session)).length;
    await session.execute(`document.getElementById("settings-services-start").click();`);
    assert.deepEqual(await lineShowing(session, "settings-services-state", "Dienstaktion ist nicht verfügbar: start_stack"),
      ["service-control-state error", "Dienstaktion ist nicht verfügbar: start_stack"]);
    assert.equal((await confirmTexts(session)).length, asked, "no dialog");
  });
});
