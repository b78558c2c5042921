// The models view and the settings form in the real program: model cards and
// the chat's model list, installing and replacing a GGUF file through the
// file dialog, unloading from the inspector, editing and saving settings,
// and the hardware profile's whole road with the fake pkexec.
import { after, before, beforeEach, describe, test } from "node:test";
import assert from "node:assert/strict";
import { existsSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { statusReport } from "./lib/api.mjs";
import { HELPER } from "./lib/fakes.mjs";
import { Harness } from "./lib/harness.mjs";
import { waitFor } from "./lib/poll.mjs";
import { answerConfirm, confirmTexts } from "./lib/standin-chat.mjs";
import { ELEMENT_KEY } from "./lib/webdriver.mjs";
import {
  freshStart,
  hardwareProfile,
  line,
  lineShowing,
  openWorkstation,
  reloadPage,
  requestsSince,
} from "./lib/standin-workflows.mjs";
import { showView } from "./lib/views.mjs";

const model = (name, overrides = {}) => ({
  name,
  role: "chat",
  file: `${name}.gguf`,
  server_id: "llama-main",
  found: true,
  size_bytes: 2147483648,
  default: false,
  configured: true,
  ...overrides,
});

const MODELS = () => [
  model("coder-7b", { role: "coder", size_bytes: 4683073184 }),
  model("llama-3b", { found: false, size_bytes: null }),
  model("extra-1b", { configured: false, size_bytes: 1288490188 }),
];

const setting = (key, value_type, value, overrides = {}) => ({
  key,
  group: key.split(".")[0],
  name: key.split(".")[1],
  value_type,
  restart_scope: "none",
  options: [],
  value,
  ...overrides,
});

// Groups come as runtime, server, runtime: the form shows runtime first with all its settings.
const CATALOGUE = () => ({
  settings: [
    setting("runtime.threads", "integer", 8, { restart_scope: "stack" }),
    setting("server.host", "string", "127.0.0.1", { restart_scope: "api" }),
    setting("runtime.gpu", "boolean", false, { restart_scope: "stack" }),
    setting("runtime.temperature", "number", 5),
    setting("runtime.stop_words", "string_list", ["Ende"]),
    setting("runtime.gpu_layers", "integer_list", [], { restart_scope: "install" }),
    setting("runtime.backend", "string", "vulkan", { options: ["cpu", "vulkan"] }),
    setting("runtime.quant", "string", "q5", { options: ["q4", "q8"] }),
    setting("server.api_port", "integer", 8090, { restart_scope: "api" }),
    setting("runtime.max_loaded_models", "integer", 1),
  ],
  protected_groups: ["paths", "security"],
});

function modelsView(session) {
  return session.execute(`
    return {
      cards: [...document.querySelectorAll("#models > .model-card")].map((card) =>
        [...card.children].map((child) => child.matches(".model-title")
          ? [child.querySelector("h3").textContent, child.querySelector(".model-state").className, child.querySelector(".model-state").textContent]
          : [child.tagName, child.className, child.textContent, child.disabled ?? null])),
      chat: [...document.getElementById("chat-model").options].map((o) => [o.value, o.textContent]),
      chosen: document.getElementById("chat-model").value,
      state: [document.getElementById("model-management-state").className, document.getElementById("model-management-state").textContent],
    };`);
}

const clickModelButton = (session, name) =>
  session.execute(
    `[...document.querySelectorAll("#models > .model-card")]
       .find((card) => card.querySelector("h3").textContent === arguments[0]).querySelector("button").click();`,
    name,
  );

function settingsForm(session) {
  return session.execute(`
    return [...document.querySelectorAll("#settings > .settings-group")].map((group) => [
      group.querySelector("h3").textContent,
      [...group.querySelectorAll(".settings-fields > .settings-field")].map((field) => {
        const control = field.children[1];
        const kind = control.tagName === "INPUT" ? control.type + (control.step ? ":" + control.step : "") : control.tagName.toLowerCase();
        const shown = control.type === "checkbox" ? control.checked : control.tagName === "SELECT" ? control.selectedIndex : control.value;
        return [field.children[0].textContent, kind, shown, field.children[2].textContent];
      }),
    ]);`);
}

// The setting keys in the form's order: grouped, each group where it first occurs.
const FORM_ORDER = (() => {
  const settings = CATALOGUE().settings;
  const groups = [...new Set(settings.map((entry) => entry.group))];
  return groups.flatMap((group) => settings.filter((entry) => entry.group === group).map((entry) => entry.key));
})();

// Sets fields of the form by setting key: a text, a boolean for a check box, or an option's index.
const editSettings = (session, edits) =>
  session.execute(
    `const keys = arguments[0];
     const fields = [...document.querySelectorAll("#settings .settings-field")];
     for (const [key, value] of Object.entries(arguments[1])) {
       const control = fields[keys.indexOf(key)].children[1];
       if (control.type === "checkbox") control.checked = value;
       else if (control.tagName === "SELECT") control.selectedIndex = value;
       else control.value = value;
     }`,
    FORM_ORDER,
    edits,
  );

describe("models and settings", () => {
  let harness, api, session, answerFile, root, mark;
  const pkexecRuns = () => harness.fakes.calls("pkexec").map(({ cwd, args }) => ({ cwd, args }));
  // The requests of the running test.
  const received = (method, path) => requestsSince(api, mark, method, path);
  const dialogAsked = () => JSON.parse(readFileSync(`${answerFile}.request`, "utf8"));
  const save = () => session.execute(`document.getElementById("settings-save").click();`);

  before(async () => {
    harness = await Harness.start(import.meta.url);
    root = harness.projectRoot;
    answerFile = join(harness.root, "dialog-answer");
    writeFileSync(answerFile, "");
    ({ api, session } = await openWorkstation(harness, { env: { VANTREL_TEST_DIALOG_ANSWER: answerFile } }));
  });

  beforeEach(async () => {
    api.records.status = statusReport({ models: MODELS() });
    api.records.settings = CATALOGUE();
    api.saveRefusal = null;
    api.modelFailures = {};
    api.unloadDelay = 0;
    api.hardwareProfile = hardwareProfile();
    writeFileSync(answerFile, "");
    rmSync(`${answerFile}.request`, { force: true });
    mark = await freshStart(harness, session, api);
  });

  after(async () => {
    await harness?.stop();
    await api?.stop();
  });

  test("model cards and the chat's model list follow the status", async () => {
    const view = await modelsView(session);
    assert.deepEqual(view.cards, [
      [
        ["coder-7b", "model-state available", "Verfügbar"],
        ["P", "", "coder · 4.4 GiB", null],
        ["P", "filename", "coder-7b.gguf", null],
        ["BUTTON", "secondary-button model-install-button", "Lokale GGUF aktualisieren", false],
      ],
      [
        ["llama-3b", "model-state missing", "Fehlt"],
        ["P", "", "chat · nicht verfügbar", null],
        ["P", "filename", "llama-3b.gguf", null],
        ["BUTTON", "secondary-button model-install-button", "Lokale GGUF installieren", false],
      ],
      [
        ["extra-1b", "model-state available", "Verfügbar"],
        ["P", "", "chat · 1.2 GiB", null],
        ["P", "filename", "extra-1b.gguf", null],
        ["P", "filename", "Automatisch aus dem Modellordner erkannt.", null],
      ],
    ]);
    assert.deepEqual(view.chat, [
      ["", "Automatische Modellwahl"],
      ["coder-7b", "coder-7b · coder"],
      ["extra-1b", "extra-1b · chat"],
    ]);
    await showView(session, "models-page");
    await harness.screenshot(session, "model-cards");

    // A chosen model is kept while it is found, and falls back once it is not.
    // A refresh that brings the same models leaves the list as it stands:
    // the same entries, the choice untouched.
    await session.execute(`const list = document.getElementById("chat-model");
      list.value = "extra-1b";
      for (const option of list.options) option.__before = true;`);
    const refreshes = api.readsOf("settings");
    await session.execute(`document.getElementById("settings-refresh").click();`);
    await waitFor("the refresh to settle", () =>
      api.readsOf("settings") > refreshes &&
      session.execute(`return !document.getElementById("refresh").disabled;`));
    assert.deepEqual(
      await session.execute(`const list = document.getElementById("chat-model");
        return [list.value, [...list.options].every((option) => option.__before === true)];`),
      ["extra-1b", true],
    );
    api.records.status = statusReport({ models: [model("extra-1b", { found: false }), model("coder-7b")] });
    await session.execute(`document.getElementById("settings-refresh").click();`);
    await waitFor("the new list", async () => (await modelsView(session)).chat.length === 2);
    assert.deepEqual((await modelsView(session)).chosen, "");
  });

  test("installing a model copies the chosen GGUF file, failing once first", async () => {
    const picked = join(harness.root, "Neues Modell.gguf");
    writeFileSync(answerFile, "");
    await clickModelButton(session, "llama-3b");
    await waitFor("the dialog", () => existsSync(`${answerFile}.request`));
    assert.deepEqual(dialogAsked(), {
      kind: "open", directory: false, multiple: false, title: "GGUF-Datei für llama-3b auswählen",
      defaultPath: null, filters: [{ name: "GGUF-Modell", extensions: ["gguf"] }], window: "main",
    });
    assert.deepEqual((await modelsView(session)).state, ["model-management-state", ""], "a cancelled dialog changes nothing");

    writeFileSync(answerFile, `${picked}\n`);
    api.modelFailures.install = { status: 409, body: { detail: "Prüfsumme stimmt nicht" } };
    await clickModelButton(session, "llama-3b");
    await waitFor("the failure", async () => (await modelsView(session)).state[0] === "model-management-state error");
    let view = await modelsView(session);
    assert.deepEqual(view.state, ["model-management-state error", "Modellinstallation fehlgeschlagen: Prüfsumme stimmt nicht"]);
    assert.equal(view.cards[1][3][3], false, "the button is enabled again");

    const plans = received("GET", "/installation/plan").length;
    await clickModelButton(session, "llama-3b");
    await waitFor("the success", async () => (await modelsView(session)).state[0] === "model-management-state success");
    view = await modelsView(session);
    assert.deepEqual(view.state, ["model-management-state success", "llama-3b installiert · SHA-256 ab12cd34ef56…"]);
    assert.deepEqual(received("POST", "/models/llama-3b/install").map((request) => request.body), [
      JSON.stringify({ source: picked }),
      JSON.stringify({ source: picked }),
    ]);
    await waitFor("the full refresh", () => received("GET", "/installation/plan").length > plans);
  });

  test("replacing a model asks first, then picks the new file", async () => {
    const picked = join(harness.root, "coder-neu.gguf");
    writeFileSync(answerFile, `${picked}\n`);
    await answerConfirm(session, false);
    await clickModelButton(session, "coder-7b");
    assert.deepEqual(await confirmTexts(session), ["coder-7b atomar ersetzen? Die aktuelle Datei wird vorher verifiziert gesichert."]);
    assert.equal(existsSync(`${answerFile}.request`), false, "declined: no dialog");

    await answerConfirm(session, true);
    api.modelFailures.update = { status: 500, body: { detail: [{ msg: "Sicherung fehlgeschlagen" }, { loc: ["x"] }] } };
    await clickModelButton(session, "coder-7b");
    await waitFor("the failure", async () => (await modelsView(session)).state[0] === "model-management-state error");
    assert.equal(dialogAsked().title, "Neue GGUF-Datei für coder-7b auswählen");
    assert.deepEqual((await modelsView(session)).state,
      ["model-management-state error", 'Modellaktualisierung fehlgeschlagen: Sicherung fehlgeschlagen; {"loc":["x"]}']);

    const plans = received("GET", "/installation/plan").length;
    await clickModelButton(session, "coder-7b");
    await waitFor("the success", async () => (await modelsView(session)).state[0] === "model-management-state success");
    const view = await modelsView(session);
    assert.deepEqual(view.state, ["model-management-state success",
      "coder-7b aktualisiert · SHA-256 ab12cd34ef56… · Bitte ./scripts/restart.sh ausführen, um die neue Version zu laden."]);
    assert.equal(view.cards[0][3][3], false);
    assert.equal(received("POST", "/models/coder-7b/update").at(-1).body, JSON.stringify({ source: picked }));
    assert.equal(received("GET", "/installation/plan").length, plans, "no refresh after a replace");
  });

  test("the inspector's × unloads the loaded model after confirmation", async () => {
    const unloadButton = () => session.execute(`const b = document.querySelector("#inspector-content .model-unload-button");
      return b && [b.title, b.disabled];`);
    const clickUnload = () => session.execute(`document.querySelector("#inspector-content .model-unload-button").click();`);
    const notice = () => line(session, "notice");
    assert.deepEqual(await unloadButton(), ["qwen2.5-coder-7b-instruct aus dem RAM entladen", false]);

    await answerConfirm(session, false);
    await clickUnload();
    assert.deepEqual(received("POST", /\/unload$/), []);
    assert.deepEqual(await confirmTexts(session), ["qwen2.5-coder-7b-instruct aus dem RAM entladen?"]);

    await answerConfirm(session, true);
    api.modelFailures.unload = { status: 409, body: { detail: "Modell antwortet gerade" } };
    await clickUnload();
    await waitFor("the failure", async () => (await notice())[0] === "notice error");
    assert.deepEqual(await notice(), ["notice error", "Modell konnte nicht entladen werden: Modell antwortet gerade"]);
    assert.deepEqual(await unloadButton(), ["qwen2.5-coder-7b-instruct aus dem RAM entladen", false]);

    // While the unload runs, rebuilding the inspector keeps its × disabled.
    api.unloadDelay = 1500;
    const plans = received("GET", "/installation/plan").length;
    await clickUnload();
    await waitFor("the running unload", async () => (await notice())[1] === "qwen2.5-coder-7b-instruct wird aus dem RAM entladen …");
    assert.equal((await notice())[0], "notice active");
    await showView(session, "models-page");
    await showView(session, "chat");
    assert.deepEqual(await unloadButton(), ["qwen2.5-coder-7b-instruct aus dem RAM entladen", true]);
    await waitFor("the refresh after the unload", () => received("GET", "/installation/plan").length > plans);
    await waitFor("the rebuilt ×", async () => (await unloadButton())?.[1] === false);
    assert.deepEqual(received("POST", /\/unload$/).map((request) => request.path), [
      "/models/qwen2.5-coder-7b-instruct/unload",
      "/models/qwen2.5-coder-7b-instruct/unload",
    ]);
  });

  test("the settings form shows each kind of setting in its group", async () => {
    assert.deepEqual(await settingsForm(session), [
      ["runtime", [
        ["threads", "number:1", "8", "danach lokale AI-Dienste neu starten"],
        ["gpu (llama.cpp-Offloading)", "checkbox", false, "danach lokale AI-Dienste neu starten"],
        ["temperature", "number:any", "5", "sofort wirksam"],
        ["stop_words", "textarea", "Ende", "sofort wirksam"],
        ["gpu_layers", "textarea", "", "danach Installation/Reparatur ausfuehren"],
        ["backend", "select", 1, "sofort wirksam"],
        ["quant", "select", -1, "sofort wirksam"],
        ["max_loaded_models", "number:1", "1", "sofort wirksam"],
      ]],
      ["server", [
        ["host", "text", "127.0.0.1", "danach FastAPI neu starten"],
        ["api_port", "number:1", "8090", "danach FastAPI neu starten"],
      ]],
    ]);
    assert.deepEqual(await line(session, "settings-state"),
      ["service-control-state", "10 Parameter editierbar. Geschuetzt: paths, security."]);
    await showView(session, "control");
    await harness.screenshot(session, "settings-form");
  });

  test("a save sends only the changed values, in catalogue order", async () => {
    await save();
    assert.deepEqual(await lineShowing(session, "settings-state", "Keine Änderungen vorhanden."), ["service-control-state", "Keine Änderungen vorhanden."]);
    assert.deepEqual(received("PUT", "/settings/editable"), []);

    await editSettings(session, {
      "server.host": "  0.0.0.0 ",
      "runtime.threads": "12.7",
      "runtime.temperature": "5.0",
      "runtime.gpu": true,
      "runtime.stop_words": "Ende,\r\nStopp, ",
      "runtime.gpu_layers": "1, 2,\n3",
      "runtime.backend": 0,
    });
    await save();
    await waitFor("the saved line", async () => (await line(session, "settings-state"))[0] === "service-control-state success");
    assert.deepEqual(received("PUT", "/settings/editable").map((request) => request.body), [
      '{"changes":{"runtime.threads":12,"server.host":"0.0.0.0","runtime.gpu":true,"runtime.stop_words":["Ende","Stopp"],' +
        '"runtime.gpu_layers":[1,2,3],"runtime.backend":"cpu"}}',
    ]);
    assert.deepEqual(await line(session, "settings-state"), ["service-control-state success",
      "Gespeichert. Geaenderte Unit-Parameter muessen ueber Installation/Reparatur angewendet werden."]);
    const buttons = await session.execute(`return ["settings-save", "settings-reload"].map((id) => document.getElementById(id).disabled);`);
    assert.deepEqual(buttons, [false, false]);

    // The form shows the saved values; saving again sends nothing.
    await save();
    await waitFor("nothing to save", async () => (await line(session, "settings-state"))[1] === "Keine Änderungen vorhanden.");
    assert.equal(received("PUT", "/settings/editable").length, 1);
  });

  test("a list option with a run of blanks or a line break is read and sent exactly", async () => {
    const catalogue = CATALOGUE();
    const backend = catalogue.settings.find((entry) => entry.key === "runtime.backend");
    Object.assign(backend, { value: "x  y", options: ["cpu", "x  y", "a\nb"] });
    api.records.settings = catalogue;
    await reloadPage(session, api);
    await save();
    assert.deepEqual(await lineShowing(session, "settings-state", "Keine Änderungen vorhanden."), ["service-control-state", "Keine Änderungen vorhanden."]);
    assert.deepEqual(received("PUT", "/settings/editable"), []);

    await editSettings(session, { "runtime.backend": 2 });
    await save();
    await waitFor("the saved line", async () => (await line(session, "settings-state"))[0] === "service-control-state success");
    assert.deepEqual(received("PUT", "/settings/editable").map((request) => JSON.parse(request.body)), [
      { changes: { "runtime.backend": "a\nb" } },
    ]);
  });

  // The form's control of the setting named `name`, as the user finds it.
  const fieldScript = `const field = [...document.querySelectorAll("#settings .settings-field")]
    .find((candidate) => candidate.children[0].textContent === arguments[0]);`;
  const fieldState = (name) =>
    session.execute(
      `${fieldScript} const control = field.children[1];
       return { type: control.type, value: control.value, readOnly: control.readOnly,
                notes: [...field.querySelectorAll("small")].map((note) => note.textContent) };`,
      name,
    );
  const fieldElement = async (name) =>
    (await session.execute(`${fieldScript} return field.children[1];`, name))[ELEMENT_KEY];

  test("a save sends only the field the user changed; untouched values reach the service as they came", async () => {
    const untouched = [
      setting("runtime.seed", "string", "  rand  "),
      setting("runtime.stops", "string_list", ["a,b", "c"]),
      setting("runtime.blanks", "string_list", ["", " x "]),
      setting("runtime.half", "integer", 2.5),
      setting("runtime.huge", "integer", 1e21),
    ];
    const catalogue = CATALOGUE();
    catalogue.settings.push(...untouched);
    api.records.settings = catalogue;
    await reloadPage(session, api);
    assert.equal((await fieldState("huge")).value, "1e+21");
    await save();
    assert.deepEqual(await lineShowing(session, "settings-state", "Keine Änderungen vorhanden."), ["service-control-state", "Keine Änderungen vorhanden."]);

    await editSettings(session, { "runtime.threads": "9" });
    await save();
    await waitFor("the saved line", async () => (await line(session, "settings-state"))[0] === "service-control-state success");
    assert.deepEqual(received("PUT", "/settings/editable").map((request) => JSON.parse(request.body)), [
      { changes: { "runtime.threads": 9 } },
    ]);
    const stored = api.records.settings.settings;
    assert.deepEqual(untouched.map((entry) => stored.find((candidate) => candidate.key === entry.key).value),
      untouched.map((entry) => entry.value));
  });

  test("a number setting holding a text is shown in an editable field, checked and corrected", async () => {
    const catalogue = CATALOGUE();
    catalogue.settings.push(setting("runtime.ctx", "integer", "abc", { restart_scope: "stack" }));
    api.records.settings = catalogue;
    await reloadPage(session, api);
    await showView(session, "control");
    assert.deepEqual(await fieldState("ctx"), { type: "text", value: "abc", readOnly: false, notes: ["danach lokale AI-Dienste neu starten"] });
    await save();
    assert.deepEqual(await lineShowing(session, "settings-state", "Keine Änderungen vorhanden."), ["service-control-state", "Keine Änderungen vorhanden."]);

    // Typed as the user does: a text that is still no integer fails the save, then the number is sent.
    const field = await fieldElement("ctx");
    await session.type(field, "x");
    await save();
    const refused = "runtime.ctx erwartet eine Ganzzahl.";
    assert.deepEqual(await lineShowing(session, "settings-state", refused), ["service-control-state error", refused]);
    await session.type(field, "\uE003\uE003\uE003\uE0034");
    assert.equal((await fieldState("ctx")).value, "4");
    await save();
    await waitFor("the saved line", async () => (await line(session, "settings-state"))[0] === "service-control-state success");
    assert.deepEqual(received("PUT", "/settings/editable").map((request) => JSON.parse(request.body)), [
      { changes: { "runtime.ctx": 4 } },
    ]);
    // The stored number comes back in a number field.
    assert.deepEqual(await fieldState("ctx"), { type: "number", value: "4", readOnly: false, notes: ["danach lokale AI-Dienste neu starten"] });
    await showView(session, "chat");
  });

  test("each widest restart scope has its own saved text", async () => {
    for (const [edits, text] of [
      [{ "runtime.threads": "9", "server.host": "x" }, "Gespeichert. Lokale AI-Dienste neu starten, um alle Laufzeitwerte anzuwenden."],
      [{ "server.host": "y", "runtime.temperature": "0.5" }, "Gespeichert. FastAPI neu starten, um alle Werte anzuwenden."],
      [{ "runtime.temperature": "0.25" }, "Einstellungen gespeichert. Kein Neustart erforderlich."],
    ]) {
      await editSettings(session, edits);
      await save();
      await waitFor(text, async () => (await line(session, "settings-state"))[1] === text);
      assert.deepEqual(Object.keys(JSON.parse(received("PUT", "/settings/editable").at(-1).body).changes),
        CATALOGUE().settings.map((entry) => entry.key).filter((key) => key in edits));
    }
  });

  test("fields that cannot be read and a refused save send nothing or keep the form", async () => {
    for (const [edits, text] of [
      [{ "runtime.threads": "" }, "runtime.threads erwartet eine Ganzzahl."],
      [{ "runtime.temperature": "" }, "runtime.temperature erwartet eine Zahl."],
      [{ "runtime.gpu_layers": "1, x" }, "runtime.gpu_layers enthaelt keine Ganzzahl."],
    ]) {
      await reloadPage(session, api);
      await editSettings(session, { "server.host": "changed", ...edits });
      await save();
      assert.deepEqual(await lineShowing(session, "settings-state", text), ["service-control-state error", text]);
    }
    assert.deepEqual(received("PUT", "/settings/editable"), []);

    api.saveRefusal = { status: 422, body: { detail: [{ msg: "threads zu groß" }, { msg: "host ungültig" }] } };
    await reloadPage(session, api);
    await editSettings(session, { "runtime.threads": "999" });
    await save();
    const refused = "Einstellungen konnten nicht gespeichert werden: threads zu groß; host ungültig";
    await waitFor("the refusal", async () => (await line(session, "settings-state"))[1] === refused);
    assert.equal((await settingsForm(session))[0][1][0][2], "999", "the typed value stays");
  });

  test("a save stores the API port for the next start", async () => {
    const stored = () => session.execute(`return localStorage.getItem("vantrel-workstation.api-port");`);
    await editSettings(session, { "server.api_port": "9000" });
    const reads = received("GET", "/status").length;
    await save();
    await waitFor("the saved line", async () => (await line(session, "settings-state"))[0] === "service-control-state success");
    assert.equal(await stored(), "9000");
    assert.ok(received("GET", "/status").length > reads, "the running page still asks the old port");

    // A port the service accepted but that cannot be stored leaves the settings saved.
    await editSettings(session, { "server.api_port": "70000" });
    await save();
    const text = "Der API-Port muss zwischen 1 und 65535 liegen.";
    assert.deepEqual(await lineShowing(session, "settings-state", text), ["service-control-state error", text]);
    assert.equal(api.records.settings.settings.find((entry) => entry.key === "server.api_port").value, 70000);
    assert.equal(await stored(), "9000");
  });

  test("the hardware profile is analysed, applied, installed and restarted in order", async () => {
    const reads = received("GET", "/settings/editable").length;
    await session.execute(`document.getElementById("settings-auto-detect").click();`);
    const done = "Hardwareprofil wurde gespeichert, installiert und aktiviert.";
    assert.deepEqual(await lineShowing(session, "settings-state", done, { timeout: 20000 }), ["service-control-state success", done]);
    const summary = "CPU: AMD Ryzen 7 7840U\nLogische Threads: 16\nRAM: 32.3 GiB\nGPU: keine geeignete Vulkan-GPU\nEmpfohlenes Backend: vulkan";
    assert.equal(await session.execute(`return document.getElementById("settings-hardware-result").textContent;`),
      `${summary}\n\nruntime.threads = 12\n  12 logische Threads erkannt.\nruntime.gpu = true\n  Vulkan-GPU gefunden.`);
    assert.deepEqual(await confirmTexts(session), [
      `Hardwareprofil übernehmen?\n\n${summary}\n\n2 Parameter werden geändert. Anschließend werden Installation und lokale AI-Dienste mit Root-Freigabe aktualisiert.`,
    ]);
    assert.deepEqual(pkexecRuns(), [
      { cwd: root, args: [join(root, ".venv/bin/python"), join(root, "src/main.py"), "install"] },
      { cwd: root, args: [HELPER, "systemctl", "restart", "vantrel.service"] },
      { cwd: root, args: [HELPER, "systemctl", "restart", "vantrel-api.service"] },
    ]);
    const road = api.requests.filter((request) => /^\/settings\//.test(request.path)).map((request) => `${request.method} ${request.path}`);
    assert.deepEqual(road.slice(-4), [
      "GET /settings/hardware-profile",
      "POST /settings/hardware-profile/apply",
      "GET /settings/editable",
      "GET /settings/editable",
    ]);
    const apply = received("POST", "/settings/hardware-profile/apply")[0];
    const after = received("GET", "/settings/editable").filter((request) => request.at > apply.at);
    assert.equal(after.length, 2, "the reload after the pause, then the full refresh");
    assert.ok(after[0].at - apply.at >= 1500, "the pause comes before the reload");
    assert.equal(received("GET", "/settings/editable").length, reads + 2);
    assert.equal(await session.execute(`return document.getElementById("settings-auto-detect").disabled;`), false);
  });

  test("a hardware profile declined, without recommendations, or with the first root run refused", async () => {
    const state = () => line(session, "settings-state");
    const applied = () => received("POST", "/settings/hardware-profile/apply");
    await answerConfirm(session, false);
    await session.execute(`document.getElementById("settings-auto-detect").click();`);
    const declined = "Hardwareprofil wurde analysiert, aber nicht übernommen.";
    await waitFor(declined, async () => (await state())[1] === declined);
    assert.deepEqual(await state(), ["service-control-state", declined]);
    assert.deepEqual(applied(), []);

    api.hardwareProfile = hardwareProfile([]);
    await session.execute(`document.getElementById("settings-auto-detect").click();`);
    const fits = "Die aktuellen Einstellungen entsprechen bereits dem Hardwareprofil.";
    await waitFor(fits, async () => (await state())[1] === fits);
    assert.deepEqual(await state(), ["service-control-state success", fits]);
    assert.equal((await confirmTexts(session)).length, 1, "nothing asked");

    api.hardwareProfile = hardwareProfile();
    await answerConfirm(session, true);
    harness.fakes.answer("pkexec", "*install", { status: 126, stderr: "Request dismissed\n" });
    await session.execute(`document.getElementById("settings-auto-detect").click();`);
    const failed = "Hardwareprofil konnte nicht angewendet werden.";
    await waitFor(failed, async () => (await state())[1] === failed);
    assert.deepEqual(await state(), ["service-control-state error", failed]);
    assert.equal(applied().length, 1, "the saved profile stays in force");
    assert.equal(pkexecRuns().length, 1, "no restart after the refused install");
    assert.match(await session.execute(`return document.getElementById("settings-hardware-result").textContent;`), /^CPU: AMD/);
    assert.equal(await session.execute(`return document.getElementById("settings-auto-detect").disabled;`), false);
  });
});
