// The frame as a user resizes the window and works in it: the frame is the
// window's size and the document itself never scrolls (only the view area
// does), the chat's composer shows whole at every moment the page moves the
// focus to it, from the least window to a full-HD one, the sidebar's texts come
// back whenever the window is widened past 1280 px, and a settings save
// leaves the view area where the user had scrolled it, and a focused
// checkbox of the form keeps its name readable.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { Harness, WINDOW_TITLE } from "./lib/harness.mjs";
import { decodePng } from "./lib/png.mjs";
import { sizeWindow } from "./lib/layout.mjs";
import { waitFor } from "./lib/poll.mjs";
import { done, openChatPage, reloadChatPage, sendMessage, token } from "./lib/standin-chat.mjs";
import { withPluginRoutes } from "./lib/standin-plugins.mjs";
import { WorkstationApi, waitForRefresh } from "./lib/standin-workflows.mjs";
import { showView } from "./lib/views.mjs";

// Where the document and the top bar stand, read in one call.
const documentPlace = (session) =>
  session.execute(`
    const bar = document.querySelector(".workspace-topbar").getBoundingClientRect();
    return {
      scroll: [document.scrollingElement.scrollTop, document.scrollingElement.scrollLeft],
      topBar: [Math.round(bar.top), Math.round(bar.bottom)],
      window: innerHeight,
    };`);

function assertInPlace(place, where) {
  assert.deepEqual(place.scroll, [0, 0], `${where}: the document is scrolled`);
  assert.ok(place.topBar[0] === 0 && place.topBar[1] <= place.window, `${where}: the top bar lies at ${place.topBar}`);
}

// Where the frame and the given controls stand: the document's scroll, the
// top bar and the status bar, and one fault per control that is not wholly
// inside the view area's visible part or that something else covers (what
// lies at its corners and middle is not the control). Also the message
// list's height and the focused element.
const composerPlace = (session, controls) =>
  session.execute(
    `const host = document.querySelector(".page-host");
     const top = host.getBoundingClientRect().top + host.clientTop;
     const bottom = top + host.clientHeight;
     const bar = document.querySelector(".workspace-topbar").getBoundingClientRect();
     const status = document.querySelector(".global-footer").getBoundingClientRect();
     const faults = [];
     for (const id of arguments[0]) {
       const node = document.getElementById(id);
       const box = node.getBoundingClientRect();
       const where = id + " at " + Math.round(box.top) + ".." + Math.round(box.bottom) + " in a view area at " + Math.round(top) + ".." + Math.round(bottom);
       if (box.top < top - 1 || box.bottom > bottom + 1 || box.left < -1 || box.right > innerWidth + 1) {
         faults.push(where);
         continue;
       }
       const points = [[box.left + 3, box.top + 3], [box.right - 3, box.top + 3], [box.left + 3, box.bottom - 3], [box.right - 3, box.bottom - 3], [(box.left + box.right) / 2, (box.top + box.bottom) / 2]];
       const hidden = points.find(([x, y]) => {
         const hit = document.elementFromPoint(x, y);
         return !hit || !(hit === node || node.contains(hit));
       });
       if (hidden) faults.push(where + ", covered at " + hidden.map(Math.round));
     }
     return {
       scroll: [document.scrollingElement.scrollTop, document.scrollingElement.scrollLeft],
       topBar: [Math.round(bar.top), Math.round(bar.bottom)],
       window: innerHeight,
       faults: status.top >= bottom - 1 && status.bottom <= innerHeight + 1 ? faults : [...faults, "the status bar lies at " + Math.round(status.top) + ".." + Math.round(status.bottom)],
       list: Math.round(document.getElementById("chat-messages").getBoundingClientRect().height),
     };`,
    controls,
  );

const setting = (key, value_type, value) => ({
  key,
  group: key.split(".")[0],
  name: key.split(".")[1],
  value_type,
  restart_scope: "none",
  options: [],
  value,
});

// Enough groups and fields that the form reaches below a 768-px window.
const CATALOGUE = () => ({
  settings: [
    ...["threads", "batch", "context", "parallel", "gpu_layers", "max_loaded_models"].map((name, k) =>
      setting(`runtime.${name}`, "integer", k + 1),
    ),
    ...["host", "origin", "log_level", "data_dir"].map((name) => setting(`server.${name}`, "string", name)),
    ...["index_limit", "chunk_size", "overlap", "top_k"].map((name, k) => setting(`rag.${name}`, "integer", 10 * (k + 1))),
    setting("rag.enabled", "boolean", true),
  ],
  protected_groups: ["paths", "security"],
});

describe("the frame as the window changes", () => {
  let harness, api, session;

  before(async () => {
    harness = await Harness.start(import.meta.url);
    // With plugins, whose load renews the untouched chat and focuses its input.
    api = await withPluginRoutes(new WorkstationApi()).start();
    ({ session } = await openChatPage(harness, api));
  });

  after(async () => {
    await harness?.stop();
    await api?.stop();
  });

  // The window sizes a user meets: the start size, a low one, the least the
  // window allows and a full-HD one.
  const SIZES = [
    [1100, 760],
    [1100, 600],
    [720, 560],
    [1920, 1080],
  ];

  test("the frame fits the window and the composer shows whole after start-up, while answering, after the answer and after +", async () => {
    for (const [width, height] of SIZES) {
      await sizeWindow(session, width, height);
      await reloadChatPage(session);
      // The start-up gives the chat input its focus, the moment the document used to scroll.
      await waitFor("the chat input's start-up focus", () =>
        session.execute(`return document.activeElement?.id === "chat-input";`),
      );
      await waitForRefresh(session);
      const at = `${width} x ${height}`;
      const check = async (moment, controls) => {
        const place = await composerPlace(session, controls);
        assertInPlace(place, `${at} ${moment}`);
        assert.deepEqual(place.faults, [], `${at} ${moment}: ${place.faults.join("; ")}`);
        return place;
      };
      const started = await check("after start-up", ["chat-input", "send-chat"]);
      // The list keeps its 220 px where the window has room for it.
      if (height >= 760) assert.ok(started.list >= 220, `${at}: the message list is ${started.list} px high`);

      const answers = await session.execute(`return document.querySelectorAll("#chat-messages .chat-message").length;`);
      const held = api.holdNextStream();
      await sendMessage(session, `Hallo bei ${at}`);
      await held.opened;
      await waitFor("Stoppen enabled", () => session.execute(`return !document.getElementById("stop-chat").disabled;`));
      await check("while answering", ["stop-chat", "send-chat"]);
      held.event(token("Hallo zurück."));
      held.event(done());
      held.end();
      await waitFor("the answer", () =>
        session.execute(
          `return document.querySelectorAll("#chat-messages .chat-message").length >= arguments[0] + 2
             && !document.getElementById("send-chat").disabled && document.activeElement?.id === "chat-input";`,
          answers,
        ),
      );
      await check("after the answer", ["chat-input", "send-chat", "stop-chat"]);

      // "+" from the sidebar, opened as the narrow layout has it.
      await session.execute(`
        const toggle = document.getElementById("menu-toggle");
        if (getComputedStyle(toggle).display !== "none") toggle.click();
        document.getElementById("sidebar-new-chat").click();`);
      await waitFor("the new chat's focused input", () =>
        session.execute(
          `return document.activeElement?.id === "chat-input" && !document.getElementById("side-menu").classList.contains("open")
             && document.getAnimations().length === 0;`,
        ),
      );
      await check('after "+"', ["chat-input", "send-chat", "stop-chat"]);
      await harness.windowScreenshot(WINDOW_TITLE, `composer-${width}x${height}`);
    }
    await sizeWindow(session, 1100, 760);
  });

  test("the sidebar's brand and system texts show after widening a page 12 s old", async () => {
    await sizeWindow(session, 1100, 760);
    await reloadChatPage(session);
    await waitForRefresh(session);
    // A page this old is what hid the texts; widened sooner they were fine.
    await waitFor("a page 12 s old", () => session.execute(`return performance.now() > 12000;`), { timeout: 30000 });
    const answers = await session.execute(`return document.querySelectorAll("#chat-messages .chat-message").length;`);
    await sendMessage(session, "Hallo vor dem Verbreitern");
    await waitFor("the answer", () =>
      session.execute(`return document.querySelectorAll("#chat-messages .chat-message").length >= arguments[0] + 2;`, answers),
    );
    for (const width of [1366, 1920]) {
      await sizeWindow(session, width, 900);
      const texts = await session.execute(`
        return [...document.querySelectorAll(".sidebar-brand strong, .sidebar-brand small, #sidebar-system-label, #sidebar-system-detail")]
          .map((node) => [node.textContent, Math.round(node.getBoundingClientRect().width), parseFloat(getComputedStyle(node).fontSize)]);`);
      await harness.windowScreenshot(WINDOW_TITLE, `sidebar-${width}`);
      assert.equal(texts.length, 4);
      for (const [text, shownWidth, size] of texts) {
        assert.ok(shownWidth > 0 && size > 0, `at ${width} px "${text}" is ${shownWidth} px wide at ${size} px`);
      }
    }
    await sizeWindow(session, 1100, 760);
  });

  test("a settings save, saved or refused, and a refresh leave the view area where the user scrolled it", async () => {
    api.records.settings = CATALOGUE();
    api.saveRefusal = null;
    await sizeWindow(session, 1366, 768);
    const place = () =>
      session.execute(`
        const host = document.querySelector(".page-host");
        const area = host.getBoundingClientRect();
        const top = (node) => Math.round(node.getBoundingClientRect().top);
        const line = document.getElementById("settings-state").getBoundingClientRect();
        return {
          scroll: Math.round(host.scrollTop),
          atEnd: host.scrollHeight - host.scrollTop - host.clientHeight <= 1,
          field: top(document.querySelector("#settings .settings-field")),
          lineShown: line.top >= area.top && line.bottom <= area.bottom,
          state: document.getElementById("settings-state").className,
        };`);
    // The form's heading with its buttons at the top of the view area, its
    // first fields below; and the view area scrolled to its end.
    for (const [where, scroll] of [
      ["the form at the top", `document.querySelector(".settings-section").scrollIntoView({ block: "start" });`],
      ["the end of the view", `const host = document.querySelector(".page-host"); host.scrollTop = host.scrollHeight;`],
    ]) {
      await reloadChatPage(session);
      await waitForRefresh(session);
      await showView(session, "control");
      await session.execute(scroll);
      const before = await place();
      assert.ok(before.scroll > 0, `${where}: the form lies below the first screen`);

      for (const [refusal, look] of [
        [null, "service-control-state success"],
        [{ status: 422, body: { detail: "Wert ungültig" } }, "service-control-state error"],
      ]) {
        api.saveRefusal = refusal;
        await session.execute(
          `const field = document.querySelector('#settings input[type="number"]');
           field.value = String(Number(field.value) + 1);`,
        );
        // WebDriver would first scroll a button out of sight into view; at
        // the view's end the form's buttons lie above it.
        if (before.atEnd) await session.execute(`document.getElementById("settings-save").click();`);
        else await session.click(await session.find("#settings-save"));
        await waitFor(`the save's outcome (${look})`, async () => (await place()).state === look);
        await waitForRefresh(session);
        const after = await place();
        await harness.windowScreenshot(WINDOW_TITLE, `settings-after-save-${refusal ? "refused" : "saved"}-${before.atEnd ? "end" : "form"}`);
        assert.equal(after.scroll, before.scroll, `${where}, ${look}: the view area moved`);
        assert.equal(after.field, before.field, `${where}, ${look}: the first field moved`);
        assert.ok(after.lineShown || before.atEnd, `${where}, ${look}: the result line is out of sight`);
      }
      // The top bar's "Aktualisieren" renders the view anew the same way.
      const plans = api.received("GET", "/installation/plan").length;
      await session.click(await session.find("#refresh"));
      await waitFor("the full refresh's diagnosis read", () => api.received("GET", "/installation/plan").length > plans);
      await waitForRefresh(session);
      const refreshed = await place();
      assert.deepEqual([refreshed.scroll, refreshed.field], [before.scroll, before.field], `${where}: a refresh moved the view area`);
      api.saveRefusal = null;
    }
    await sizeWindow(session, 1100, 760);
  });

  test("a focused settings checkbox's focus mark leaves its name readable", async () => {
    api.records.settings = CATALOGUE();
    await sizeWindow(session, 1366, 768);
    await reloadChatPage(session);
    await waitForRefresh(session);
    await showView(session, "control");
    const name = await session.execute(`
      const box = document.querySelector('#settings input[type="checkbox"]');
      box.scrollIntoView({ block: "center" });
      box.focus();
      const rect = box.parentElement.querySelector(":scope > span").getBoundingClientRect();
      return { focused: document.activeElement === box, rect: [rect.left, rect.top, rect.right, rect.bottom].map(Math.round) };`);
    assert.ok(name.focused);
    const image = decodePng((await harness.screenshot(session, "settings-checkbox-focus")).png);
    // The accent colour (#2eb9e6) the mark is drawn in, anywhere on the name's line.
    const [left, top, right, bottom] = name.rect;
    let marked = 0;
    for (let y = top; y < bottom; y += 1) {
      for (let x = left; x < right; x += 1) {
        const at = (y * image.width + x) * image.channels;
        const [r, g, b] = image.data.subarray(at, at + 3);
        if (Math.abs(r - 0x2e) + Math.abs(g - 0xb9) + Math.abs(b - 0xe6) < 40) marked += 1;
      }
    }
    assert.equal(marked, 0, `the focus mark covers ${marked} pixels of the name`);
    await sizeWindow(session, 1100, 760);
  });
});
