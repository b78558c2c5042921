// The page holds its layout at every window size a user may choose: each view
// the navigation lists, at every width and height below, with ordinary data
// and with long texts (a long conversation among them), shows no control or
// line of text cut off, outside the window or out of reach under the status
// bar, nothing that scrolls sideways and the theme's grids, colours and
// chat panel (lib/layout.mjs tells what counts). One screenshot per data
// set, view and width is kept, and the long texts' at the sizes users open
// most.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { statusReport } from "./lib/api.mjs";
import { Harness, WINDOW_TITLE } from "./lib/harness.mjs";
import { layoutFaults, navigationViews, sizeWindow, viewFaults } from "./lib/layout.mjs";
import { waitFor } from "./lib/poll.mjs";
import { agent, openChatPage, savedChat } from "./lib/standin-chat.mjs";
import { withPluginRoutes } from "./lib/standin-plugins.mjs";
import { WorkstationApi } from "./lib/standin-workflows.mjs";
import { showView } from "./lib/views.mjs";

// The window is at least 720 px wide, so the narrowest a user can make it
// stands in for the 620-px step, which no window of this program reaches.
const WIDTHS = [720, 820, 980, 1100, 1280, 1366, 1440, 1600, 1920];
// The least height the window allows, where the frame still fits it.
const HEIGHTS = [1000, 700, 560];
// The window the program opens with.
const START = { width: 1100, height: 760 };
// Besides every width at both heights: the opening window, a common laptop
// screen and a full-HD one, where the long texts' screenshots are kept.
const SHOWN = [START, { width: 1366, height: 768 }, { width: 1920, height: 1080 }];
const SIZES = [...WIDTHS.flatMap((width) => HEIGHTS.map((height) => ({ width, height }))), ...SHOWN];

// From this window height on the whole chat, composer and footer included,
// fits its panel's minimum height (the window less the top bar, the status
// bar and 68 px): the view area scrolls no further than that minimum takes
// it below the view area, where the heading above the panel is taller than
// the 68 px.
const FITS_CHAT = 1000;

const chatOverflow = (session) =>
  session.execute(
    `const host = document.querySelector(".page-host");
     const panel = document.querySelector("#page-chat .chat-main-panel");
     const least = parseFloat(getComputedStyle(panel).minHeight);
     const top = panel.getBoundingClientRect().top - host.getBoundingClientRect().top + host.scrollTop;
     const allowed = Math.max(0, top + least + parseFloat(getComputedStyle(host).paddingBottom) - host.clientHeight);
     return Math.round(host.scrollHeight - host.clientHeight - allowed);`,
  );

const LONG_WORD = "a1b2c3d4e5".repeat(30);
const LONG_MODEL = "qwen2.5-coder-32b-instruct-abliterated-longcontext-128k-experimental";

function longTexts(api) {
  api.agents = [
    agent("planungs-und-architektur-agent-fuer-grosse-projekte", {
      role: "Planning and Review",
      description: "Plant Aufgaben über mehrere Dienste hinweg und prüft jeden Schritt, bevor er ausgeführt wird.",
      allowed_tools: ["chat", "workspace_read", "workspace_write", "terminal", "web_search"],
      approval_required: true,
    }),
    agent("code-generierungs-agent-mit-besonders-langem-namen", {
      role: "Coding",
      allowed_tools: ["chat", "workspace_read"],
      approval_required: true,
      approved: true,
    }),
    agent("reviewer", { role: "Review" }),
    agent("planner"),
  ];
  api.defaultAgent = "planungs-und-architektur-agent-fuer-grosse-projekte";
  const report = statusReport();
  report.runtime.active_model = LONG_MODEL;
  report.models[0] = { ...report.models[0], name: LONG_MODEL, file: `${LONG_MODEL}-q4_k_m.gguf` };
  api.records.status = report;
  // A long conversation: a dozen exchanges before the one with the long word.
  const earlier = Array.from({ length: 12 }, (_, k) => [
    { role: "user", content: `Schritt ${k + 1}: Welche Dienste laufen gerade, und welche brauchen einen Neustart?` },
    {
      role: "assistant",
      content: `Im Schritt ${k + 1} laufen FastAPI und llama.cpp.\nEinen Neustart braucht keiner der beiden Dienste; die Protokolle zeigen keine Fehler seit dem letzten Start.`,
    },
  ]).flat();
  api.chats = [
    savedChat("long", `Eine Frage mit einem sehr langen Titel zu ${LONG_WORD.slice(0, 40)}`, [
      ...earlier,
      { role: "user", content: `Was bedeutet ${LONG_WORD}?` },
      { role: "assistant", content: `Der Wert ${LONG_WORD} ist eine Prüfsumme.\n\nMehr ist dazu nicht bekannt.` },
    ]),
  ];
}

describe("layout at every window size", () => {
  let harness, api, session, views;

  before(async () => {
    harness = await Harness.start(import.meta.url);
    // Every view with something to show: workflows, plugins with their panels, the settings form.
    api = await withPluginRoutes(new WorkstationApi()).start();
    ({ session } = await openChatPage(harness, api));
    views = await navigationViews(session);
  });

  after(async () => {
    await harness?.stop();
    await api?.stop();
  });

  // Every size, every view; the slide-in menu also open where the layout has
  // one. Returns the faults, each naming the view and the size.
  async function sweep(dataSet, keepShots) {
    const faults = [];
    const record = (where, found) => faults.push(...found.map((fault) => `${where}: ${fault}`));
    for (const { width, height } of SIZES) {
      const shown = SHOWN.some((size) => size.width === width && size.height === height);
      await sizeWindow(session, width, height);
      for (const view of views) {
        const found = await viewFaults(session, view);
        const overflow = view === "chat" && height >= FITS_CHAT ? await chatOverflow(session) : 0;
        if (overflow > 1) found.push(`the chat does not fit its panel: the composer or the footer needs ${overflow} px more scrolling`);
        record(`${view} at ${width} x ${height}`, found);
        // Kept for every view and width of the long texts, elsewhere where something is wrong.
        if (found.length > 0 || (keepShots && (height === HEIGHTS.at(-1) || shown))) {
          await harness.windowScreenshot(WINDOW_TITLE, `${dataSet}-${view}-${width}x${height}`);
        }
        // The settings form lies below the status cards: its own screenshot.
        if (keepShots && shown && view === "control") {
          await session.execute(`document.querySelector("#settings .settings-group").scrollIntoView({ block: "start" });`);
          await harness.windowScreenshot(WINDOW_TITLE, `${dataSet}-settings-form-${width}x${height}`);
          await session.execute(`document.querySelector(".page-host").scrollTop = 0;`);
        }
      }
      if (await session.execute(`return getComputedStyle(document.getElementById("menu-toggle")).display !== "none";`)) {
        await session.execute(`document.getElementById("menu-toggle").click();`);
        await waitFor("the open side menu", () =>
          session.execute(
            `return document.getElementById("side-menu").getBoundingClientRect().left === 0 && document.getAnimations().length === 0;`,
          ),
        );
        record(`the open side menu at ${width} x ${height}`, await layoutFaults(session));
        await session.execute(`document.getElementById("menu-backdrop").click();`);
      }
    }
    await sizeWindow(session, START.width, START.height);
    return faults;
  }

  test("with the stand-in's ordinary data", async () => {
    const faults = await sweep("baseline", false);
    assert.deepEqual(faults, [], `layout faults:\n${faults.join("\n")}`);
  });

  test("with long names, titles and an unbroken 300-character word in an answer", async () => {
    longTexts(api);
    await session.execute(`window.__e2eOld = true; location.reload();`);
    await waitFor(
      "the saved chat with the long title",
      () =>
        session.execute(
          `return !window.__e2eOld && !!document.querySelector("#chat-history-list .chat-history-title") &&
             [...document.getElementById("chat-agent").options].some((option) => option.value === arguments[0]);`,
          api.defaultAgent,
        ),
      { timeout: 20000 },
    );
    await session.execute(`document.querySelector("#chat-history-list .chat-history-title").click();`);
    await waitFor("the long answer in the message list", () =>
      session.execute(
        `return [...document.querySelectorAll("#chat-messages .chat-message p")].some((p) => p.textContent.includes(arguments[0]));`,
        LONG_WORD,
      ),
    );
    // The agent editor open on the long-named agent, as after "Bearbeiten".
    await showView(session, "agents");
    await waitFor("a click on the first agent card's edit button", () =>
      session.execute(
        `const edit = [...document.querySelectorAll("#agents-list .agent-card button")].find((button) => button.textContent === "Bearbeiten");
         edit?.click();
         return !!edit;`,
      ),
    );
    await waitFor("the open agent editor", () => session.execute(`return !document.getElementById("agent-editor").hidden;`));
    const faults = await sweep("long", true);
    assert.deepEqual(faults, [], `layout faults:\n${faults.join("\n")}`);
  });
});
