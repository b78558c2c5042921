// The settings view's status, diagnosis, action plan and release update in
// the real program against the stand-in API: the cards and the plan for each
// severity, the model's proposal and its validation, what happens when a
// validation overlaps a new plan, and the release update.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { Harness } from "./lib/harness.mjs";
import { statusReport } from "./lib/api.mjs";
import { openChatPage, waitFor } from "./lib/standin-chat.mjs";
import {
  broken,
  controlApi,
  diagnosticsReport,
  error,
  gate,
  llmPlan,
  ok,
  releaseResult,
} from "./lib/standin-control.mjs";
import { showView } from "./lib/views.mjs";

// What the settings view's upper sections show, read in one call.
function controlView(session) {
  return session.execute(`
    const byId = (id) => document.getElementById(id);
    const line = (id) => [byId(id).className, byId(id).textContent];
    return {
      cards: [...byId("overview").querySelectorAll(".status-card")].map((card) =>
        [...card.children].map((child) =>
          child.className ? child.className + ": " + child.textContent : child.textContent)),
      summary: line("diagnostic-summary"),
      time: byId("diagnostic-time").textContent,
      deviations: [...byId("diagnostic-actions").children].map((card) => ({
        className: card.className,
        component: card.querySelector(".diagnostic-action-heading h3").textContent,
        badge: [card.querySelector(".diagnostic-action-heading span").className,
                    card.querySelector(".diagnostic-action-heading span").textContent],
        reason: card.querySelector(":scope > p:not(.diagnostic-metadata)").textContent,
        metadata: card.querySelector(".diagnostic-metadata").textContent,
      })),
      source: byId("plan-source").textContent,
      plan: [...byId("plan-actions").children].map((item) =>
        item.classList.contains("plan-action")
          ? ["span", "h3", "p"].map((tag) => item.querySelector(tag).textContent)
          : [item.className, item.textContent]),
      planState: line("plan-state"),
      approve: byId("approve-plan").disabled,
      generate: byId("generate-plan").disabled,
      release: byId("release-update-run").disabled,
      releaseState: line("release-update-state"),
      output: byId("release-update-output").textContent,
      refreshing: byId("refresh").disabled,
    };`);
}

const click = (session, id) => session.execute(`document.getElementById(arguments[0]).click();`, id);

describe("settings view: status, diagnosis, plan and release", () => {
  let harness, api, session, atStart;

  before(async () => {
    harness = await Harness.start(import.meta.url);
    api = await controlApi();
    ({ session } = await openChatPage(harness, api));
    await showView(session, "control");
    atStart = { view: await controlView(session), releaseRequests: api.bodiesOf("release").length };
  });

  after(async () => {
    if (session) await harness.screenshot(session, "control-last").catch(() => undefined);
    await api?.stop();
    await harness?.stop();
  });

  // Clicks "Aktualisieren" of the view and waits for the full refresh to settle.
  async function refresh() {
    await click(session, "settings-refresh");
    return waitFor("the full refresh to settle", async () => {
      const view = await controlView(session);
      return !view.refreshing && !view.summary[0].includes("loading") && view;
    });
  }

  // Shows the deterministic plan of `actions` (a fresh refresh), with every other answer reset.
  async function withDiagnosis(actions) {
    api.records.status = statusReport();
    api.records.diagnosis = diagnosticsReport({ actions });
    return refresh();
  }

  const settledPlan = (what) =>
    waitFor(what, async () => {
      const view = await controlView(session);
      return !view.planState[0].includes("active") && !view.generate && view;
    });

  // The stand-in's usual deviation: "llama-3.2-3b-instruct", install_model, automatic.
  const MODEL_MISSING = diagnosticsReport().actions[0];
  const SERVICE_DOWN = {
    action: "enable_service",
    component: "vantrel-llama.service",
    reason: "Der Dienst ist nicht aktiviert.",
    issue_codes: ["service_disabled", "service_inactive"],
    automatic: false,
    requires_privileges: true,
  };

  test("nothing of the release is loaded at start", () => {
    assert.equal(atStart.releaseRequests, 0);
    assert.deepEqual(atStart.view.releaseState, ["release-update-state", "Noch keine Release-Prüfung ausgeführt."]);
    assert.equal(atStart.view.output, "Kein Build-Log vorhanden.");
    assert.equal(atStart.view.release, false);
  });

  test("the status cards follow the runtime", async () => {
    for (const [runtime, cards] of [
      [
        {},
        [
          ["status-marker active: Aktiv", "Lokaler Assistent", "Bereit · qwen2.5-coder-7b-instruct"],
          ["status-marker active: Aktiv", "FastAPI", "Lokale Kernel-Schnittstelle auf dem konfigurierten API-Port"],
          ["status-marker active: Aktiv", "llama-server", "Aktives Modell: qwen2.5-coder-7b-instruct"],
          ["status-marker active: Aktiv", "Installation", "Sollzustand ist installiert"],
        ],
      ],
      [
        { active_model: "", llama_running: false, installed: false },
        [
          ["status-marker inactive: Inaktiv", "Lokaler Assistent", "Bereit · Modellwahl automatisch"],
          ["status-marker active: Aktiv", "FastAPI", "Lokale Kernel-Schnittstelle auf dem konfigurierten API-Port"],
          ["status-marker inactive: Inaktiv", "llama-server", "Aktives Modell: keines"],
          ["status-marker inactive: Inaktiv", "Installation", "Installation unvollständig"],
        ],
      ],
    ]) {
      const report = statusReport();
      api.records.status = { ...report, runtime: { ...report.runtime, ...runtime } };
      const view = await refresh();
      assert.deepEqual(view.cards, cards, JSON.stringify(runtime));
    }
    api.records.status = statusReport();
  });

  test("the diagnosis and its deterministic plan for each severity", async () => {
    const MODEL_MISSING_CARD = {
      className: "diagnostic-action",
      component: "llama-3.2-3b-instruct",
      badge: ["model-state available", "Automatisch"],
      reason: "Die konfigurierte GGUF-Datei fehlt im Modellordner.",
      metadata: "install_model · model_missing",
    };
    for (const { actions, summary, deviations, plan, approve } of [
      {
        actions: [],
        summary: ["diagnostic-summary ready", "Bereit – der konfigurierte Sollzustand ist vollständig erfüllt."],
        deviations: [],
        plan: [["plan-empty", "Keine Maßnahmen erforderlich."]],
        approve: false,
      },
      {
        actions: [MODEL_MISSING],
        summary: [
          "diagnostic-summary warning",
          "1 Abweichung(en) erkannt. Alle vorgeschlagenen Maßnahmen sind automatisierbar.",
        ],
        deviations: [
          MODEL_MISSING_CARD,
        ],
        plan: [["1", "llama-3.2-3b-instruct", "install_model"]],
        approve: true,
      },
      {
        actions: [MODEL_MISSING, SERVICE_DOWN],
        summary: [
          "diagnostic-summary critical",
          "2 Abweichung(en) erkannt. Mindestens eine Maßnahme erfordert eine manuelle Entscheidung.",
        ],
        deviations: [
          MODEL_MISSING_CARD,
          {
            className: "diagnostic-action",
            component: "vantrel-llama.service",
            badge: ["model-state missing", "Manuell"],
            reason: "Der Dienst ist nicht aktiviert.",
            metadata: "enable_service · service_disabled, service_inactive · benötigt Systemrechte",
          },
        ],
        plan: [
          ["1", "llama-3.2-3b-instruct", "install_model"],
          ["2", "vantrel-llama.service", "enable_service"],
        ],
        approve: true,
      },
    ]) {
      const view = await withDiagnosis(actions);
      const label = summary[0];
      assert.deepEqual(view.summary, summary, label);
      assert.deepEqual(view.deviations, deviations, label);
      assert.match(view.time, /^Geprüft \d\d:\d\d:\d\d$/, label);
      assert.equal(view.source, "Deterministischer Kernelplan", label);
      assert.deepEqual(view.plan, plan, label);
      assert.deepEqual(view.planState, ["plan-state", ""], label);
      assert.equal(view.approve, !approve, label);
    }

    api.scenario("diagnosis", "error", { status: 503 });
    try {
      const view = await refresh();
      assert.deepEqual(view.summary, ["diagnostic-summary critical", "Diagnose fehlgeschlagen (HTTP 503)."]);
      assert.deepEqual(view.deviations, []);
      assert.equal(view.time, "Diagnose nicht verfügbar");
      assert.equal(view.source, "Kernelplan nicht verfügbar");
      assert.deepEqual(view.plan, [["plan-empty", "Keine Maßnahmen erforderlich."]]);
      assert.equal(view.approve, true);
    } finally {
      api.scenario("diagnosis", "ok");
    }
  });

  test("proposals of the local model, then Aktualisieren restores the deterministic plan", async () => {
    await withDiagnosis([MODEL_MISSING]);
    const proposed = [
      { action: "update_config", component: "runtime.gpu", priority: 1 },
      { action: "restart_stack", component: "vantrel.service" },
    ];
    const cases = [
      {
        name: "valid with actions",
        answer: ok(llmPlan({ actions: proposed })),
        source: "LLM-Vorschlag · qwen2.5-coder-7b-instruct",
        plan: [
          ["1", "runtime.gpu", "update_config"],
          ["2", "vantrel.service", "restart_stack"],
        ],
        planState: ["plan-state success", "Der Vorschlag wurde vom Kernel akzeptiert und kann freigegeben werden."],
        approve: true,
      },
      {
        name: "invalid with actions",
        answer: ok(
          llmPlan({
            valid: false,
            errors: ["Unbekannte Aktion: format_disk.", "Komponente ist geschützt."],
            actions: [{ action: "format_disk", component: "/dev/sda" }],
          }),
        ),
        source: "LLM-Vorschlag · qwen2.5-coder-7b-instruct",
        plan: [["1", "/dev/sda", "format_disk"]],
        planState: ["plan-state error", "Unbekannte Aktion: format_disk. Komponente ist geschützt."],
        approve: false,
      },
      {
        name: "valid and empty, without a model",
        answer: ok(llmPlan({ model: "", actions: [] })),
        source: "LLM-Vorschlag · kein Modell erforderlich",
        plan: [["plan-empty", "Keine Maßnahmen erforderlich."]],
        planState: ["plan-state success", "Der Kernel bestätigt: Es sind keine Maßnahmen erforderlich."],
        approve: false,
      },
    ];
    for (const { name, answer, source, plan, planState, approve } of cases) {
      api.answers.generate = answer;
      await click(session, "generate-plan");
      const view = await settledPlan(`the proposal (${name})`);
      assert.equal(view.source, source, name);
      assert.deepEqual(view.plan, plan, name);
      assert.deepEqual(view.planState, planState, name);
      assert.equal(view.approve, !approve, name);
    }

    // A failing proposal leaves the plan on show and the approval off until the next plan.
    await withDiagnosis([MODEL_MISSING]);
    for (const [answer, message] of [
      [error(500, "Kein Modell geladen."), "LLM-Planerzeugung fehlgeschlagen: Kein Modell geladen."],
      [ok(llmPlan({ actions: [{ action: " ", component: "x" }] })), "Der Maßnahmenplan enthält ungültige Aktionen."],
      [broken(), "Unbekannter Fehler"],
    ]) {
      api.answers.generate = answer;
      await click(session, "generate-plan");
      const view = await settledPlan(`the failed proposal (${message})`);
      assert.deepEqual(view.planState, ["plan-state error", message]);
      assert.equal(view.source, "Deterministischer Kernelplan");
      assert.deepEqual(view.plan, [["1", "llama-3.2-3b-instruct", "install_model"]]);
      assert.equal(view.approve, true, message);
    }

    // A refresh shows the deterministic plan while a proposal runs; the proposal then fails:
    // the refreshed plan keeps its approval.
    await withDiagnosis([MODEL_MISSING]);
    const held = gate();
    api.answers.generate = { ...error(500, "Kein Modell geladen."), gate: held };
    await click(session, "generate-plan");
    await held.reached;
    assert.equal((await refresh()).approve, true, "no approval while the proposal runs");
    held.open();
    const afterFailure = await settledPlan("the proposal failing after the refresh");
    assert.deepEqual(afterFailure.planState, ["plan-state error", "LLM-Planerzeugung fehlgeschlagen: Kein Modell geladen."]);
    assert.equal(afterFailure.source, "Deterministischer Kernelplan");
    assert.equal(afterFailure.approve, false, "the refreshed plan may be approved");

    api.answers.generate = ok(llmPlan({ actions: proposed }));
    await click(session, "generate-plan");
    assert.equal((await settledPlan("the last proposal")).source, "LLM-Vorschlag · qwen2.5-coder-7b-instruct");
    const restored = await refresh();
    assert.equal(restored.source, "Deterministischer Kernelplan");
    assert.deepEqual(restored.plan, [["1", "llama-3.2-3b-instruct", "install_model"]]);
    assert.deepEqual(restored.planState, ["plan-state", ""]);
    assert.equal(restored.approve, false);
  });

  test("validation accepted and refused, with the plan on show as its body", async () => {
    await withDiagnosis([MODEL_MISSING, SERVICE_DOWN]);
    const start = api.requests.length;
    const cases = [
      {
        name: "the deterministic plan, accepted",
        propose: null,
        answer: ok({ valid: true, errors: [] }),
        body: {
          actions: [
            { action: "install_model", component: "llama-3.2-3b-instruct" },
            { action: "enable_service", component: "vantrel-llama.service" },
          ],
        },
        planState: ["plan-state success", "Plan freigegeben. Es wurde noch keine Maßnahme ausgeführt."],
      },
      {
        // The model's entries go back whole and untrimmed.
        name: "a proposal, refused",
        propose: [{ action: " update_config ", component: "runtime.gpu", priority: 1, detail: { to: true } }],
        answer: ok({ valid: false, errors: ["Aktion ist nicht freigegeben.", "Priorität fehlt."] }),
        body: { actions: [{ action: " update_config ", component: "runtime.gpu", priority: 1, detail: { to: true } }] },
        planState: ["plan-state error", "Aktion ist nicht freigegeben. Priorität fehlt."],
      },
      {
        name: "an error answer",
        propose: null,
        answer: error(422, "Plan ist leer."),
        planState: ["plan-state error", "Planvalidierung fehlgeschlagen: Plan ist leer."],
      },
      {
        name: "a contradictory answer",
        propose: null,
        answer: ok({ valid: false, errors: [] }),
        planState: ["plan-state error", "Die API hat eine ungültige Planvalidierung geliefert."],
      },
      {
        name: "a broken reply",
        propose: null,
        answer: broken(),
        planState: ["plan-state error", "Unbekannter Fehler"],
      },
    ];
    for (const { name, propose, answer, body, planState } of cases) {
      if (propose) {
        api.answers.generate = ok(llmPlan({ actions: propose }));
        await click(session, "generate-plan");
        await settledPlan(`the proposal for ${name}`);
      }
      api.answers.validate = answer;
      const from = api.requests.length;
      await click(session, "approve-plan");
      const view = await waitFor(`the validation (${name})`, async () => {
        const now = await controlView(session);
        return !now.planState[0].includes("active") && now;
      });
      assert.deepEqual(view.planState, planState, name);
      assert.equal(view.approve, false, `${name}: approval is offered again`);
      const bodies = api.bodiesOf("validate", from);
      assert.equal(bodies.length, 1, name);
      if (body) assert.deepEqual(bodies[0], body, name);
    }
    const planRoute = /^\/installation\/plan\/(generate|validate)$/;
    const others = api.requests
      .slice(start)
      .filter((request) => request.method !== "GET" && !planRoute.test(request.path));
    assert.deepEqual(others, [], "approval carries out nothing");
  });

  test("a validation that ends after its plan was replaced is dropped", async () => {
    const validationEnded = (what) =>
      waitFor(what, async () => {
        const now = await controlView(session);
        return !now.approve && now;
      });

    // A proposal replaces the plan while the validation runs.
    await withDiagnosis([MODEL_MISSING]);
    const first = gate();
    api.answers.validate = { ...ok({ valid: true, errors: [] }), gate: first };
    await click(session, "approve-plan");
    await first.reached;
    let view = await controlView(session);
    assert.deepEqual(view.planState, ["plan-state active", "Kernel validiert den aktuellen Plan erneut …"]);
    assert.equal(view.approve, true);
    api.answers.generate = ok(llmPlan({ actions: [{ action: "restart_stack", component: "vantrel.service" }] }));
    await click(session, "generate-plan");
    view = await settledPlan("the proposal during the validation");
    assert.equal(view.source, "LLM-Vorschlag · qwen2.5-coder-7b-instruct");
    assert.equal(view.approve, true, "no approval while the validation still runs");
    first.open();
    view = await validationEnded("the validation to end");
    assert.deepEqual(view.planState, [
      "plan-state success",
      "Der Vorschlag wurde vom Kernel akzeptiert und kann freigegeben werden.",
    ]);

    // A validation that ends while a proposal runs is still about the plan on
    // show; the approval stays off until the proposal's plan is shown.
    await withDiagnosis([MODEL_MISSING]);
    const second = gate();
    api.answers.validate = { ...ok({ valid: false, errors: ["Dienst fehlt."] }), gate: second };
    await click(session, "approve-plan");
    await second.reached;
    const proposal = gate();
    api.answers.generate = {
      ...ok(llmPlan({ valid: false, errors: ["Unbekannte Aktion."], actions: [{ action: "x", component: "y" }] })),
      gate: proposal,
    };
    await click(session, "generate-plan");
    await proposal.reached;
    view = await controlView(session);
    assert.deepEqual(view.planState, ["plan-state active", "Lokales LLM erzeugt einen Maßnahmenplan …"]);
    assert.deepEqual([view.generate, view.approve], [true, true]);
    second.open();
    view = await waitFor("the verdict on the plan on show", async () => {
      const now = await controlView(session);
      return now.planState[1] === "Dienst fehlt." && now;
    });
    assert.equal(view.approve, true, "no approval while the proposal runs");
    proposal.open();
    view = await settledPlan("the invalid proposal");
    assert.deepEqual(view.planState, ["plan-state error", "Unbekannte Aktion."]);
    assert.equal(view.approve, true, "an invalid proposal is never offered for approval");

    // A refresh replaces the plan while the validation runs.
    await withDiagnosis([MODEL_MISSING]);
    const third = gate();
    api.answers.validate = { ...ok({ valid: false, errors: ["Veraltet."] }), gate: third };
    const from = api.requests.length;
    await click(session, "approve-plan");
    await third.reached;
    view = await refresh();
    assert.deepEqual(view.planState, ["plan-state", ""]);
    assert.equal(view.approve, true, "no approval while the validation still runs");
    third.open();
    view = await validationEnded("approval to be offered for the restored plan");
    assert.deepEqual(view.planState, ["plan-state", ""]);
    assert.equal(api.bodiesOf("validate", from).length, 1);
  });

  test("release update: installed, built only, failures, and one run at a time", async () => {
    const RPM = "/srv/vantrel/dist/vantrel-1.0.11.rpm";
    const LOG = "rpmbuild -bb vantrel.spec\nWrote: vantrel-1.0.11.rpm";
    const runUpdate = async (what) => {
      await click(session, "release-update-run");
      return waitFor(what, async () => {
        const now = await controlView(session);
        return !now.release && now.releaseState[1] !== "Release-Workflow läuft …" && now;
      });
    };

    for (const { name, answer, state, output } of [
      {
        name: "installed",
        answer: ok(releaseResult()),
        state: [
          "release-update-state success",
          "main @ 4f2a9c1 · Upstream origin/main · behind 2 · Arbeitsbaum ist sauber · installiert",
        ],
        output: `${LOG}\n\nRPM:\n${RPM}`,
      },
      {
        name: "built, not installed",
        answer: ok(
          releaseResult({
            upstream: "",
            behind: null,
            installed: false,
            install_command: `sudo dnf install ${RPM}`,
          }),
        ),
        state: [
          "release-update-state active",
          "main @ 4f2a9c1 · kein Upstream konfiguriert · kein Distanzwert · Arbeitsbaum ist sauber · RPM gebaut",
        ],
        output: `${LOG}\n\nInstallationsbefehl:\nsudo dnf install ${RPM}\n\nRPM:\n${RPM}`,
      },
      {
        name: "nothing built",
        answer: ok(releaseResult({ behind: 0, dirty: true, installed: false, rpm_path: null, build_log: "" })),
        state: [
          "release-update-state active",
          "main @ 4f2a9c1 · Upstream origin/main · behind 0 · Arbeitsbaum ist nicht sauber",
        ],
        output: "Kein Build-Log vorhanden.",
      },
      {
        name: "an error answer",
        answer: error(500, "rpmbuild ist fehlgeschlagen."),
        state: ["release-update-state error", "Release-Update fehlgeschlagen: rpmbuild ist fehlgeschlagen."],
        output: "Kein Build-Log vorhanden.",
      },
      {
        name: "a refused result",
        answer: ok({ ...releaseResult(), dirty: "nein" }),
        state: ["release-update-state error", "Ungültiges Release-Update-Ergebnis."],
        output: "Kein Build-Log vorhanden.",
      },
      {
        name: "a broken reply",
        answer: broken(),
        state: ["release-update-state error", "Release-Update fehlgeschlagen."],
        output: "Kein Build-Log vorhanden.",
      },
    ]) {
      api.answers.release = answer;
      const from = api.requests.length;
      const view = await runUpdate(`the release update (${name})`);
      assert.deepEqual(view.releaseState, state, name);
      assert.equal(view.output, output, name);
      assert.deepEqual(api.bodiesOf("release", from), [{ confirmed: true }], name);
    }

    // A second click while the update runs starts nothing, even on a button made clickable again.
    const held = gate();
    api.answers.release = { ...ok(releaseResult()), gate: held };
    const from = api.requests.length;
    await click(session, "release-update-run");
    await held.reached;
    let view = await controlView(session);
    assert.equal(view.release, true);
    assert.deepEqual(view.releaseState, ["release-update-state active", "Release-Workflow läuft …"]);
    assert.equal(view.output, "Release-Update läuft …");
    await click(session, "release-update-run");
    await session.execute(`const b = document.getElementById("release-update-run"); b.disabled = false; b.click();`);
    view = await controlView(session);
    assert.deepEqual(view.releaseState, ["release-update-state active", "Release-Workflow läuft …"]);
    held.open();
    view = await waitFor("the held release update to end", async () => {
      const now = await controlView(session);
      return now.releaseState[0] === "release-update-state success" && now;
    });
    assert.equal(view.release, false);
    assert.equal(api.bodiesOf("release", from).length, 1);
  });

  test("long names, reasons, commits and paths stay inside the sections from the narrowest window to 1920 px", async () => {
    const long = "vantrel_llama_server_mit_einem_sehr_langen_komponentennamen_ohne_leerzeichen".repeat(2);
    await withDiagnosis([
      { ...SERVICE_DOWN, component: long, reason: long, issue_codes: [long, long], action: long },
      MODEL_MISSING,
      { ...MODEL_MISSING, component: "dritte-komponente" },
    ]);
    api.answers.release = ok(
      releaseResult({ commit: "4f2a9c1".repeat(12), upstream: long, rpm_path: `/srv/${long}/${long}.rpm` }),
    );
    await click(session, "release-update-run");
    await waitFor("the release update", async () => !(await controlView(session)).release);
    try {
      for (const width of [720, 1100, 1920]) {
        await session.command("POST", "/window/rect", { width, height: 800 });
        const wide = () => session.execute("return window.innerWidth;");
        await waitFor(`a window ${width} px wide`, async () => (await wide()) === width);
        const outside = await session.execute(`
          const sections = [...document.querySelectorAll(
            "#page-control .overview, #page-control .diagnostics-section, #page-control .plans-section, #page-control .release-section")];
          const found = [];
          for (const section of sections) {
            const box = section.getBoundingClientRect();
            for (const node of section.querySelectorAll("*")) {
              const r = node.getBoundingClientRect();
              if (r.width === 0) continue;
              if (r.left < box.left - 0.5 || r.right > box.right + 0.5 || node.scrollWidth > node.clientWidth + 1) {
                found.push(section.className + " > " + node.tagName + "." + node.className);
              }
            }
          }
          if (document.documentElement.scrollWidth > window.innerWidth) found.push("the page scrolls sideways");
          return found;`);
        await session.execute(`document.querySelector("#page-control .plans-section").scrollIntoView();`);
        await harness.screenshot(session, `control-plan-release-${width}`);
        assert.deepEqual(outside, [], `at ${width} px`);
      }
    } finally {
      await session.command("POST", "/window/rect", { width: 1100, height: 800 });
    }
  });
});
