// The page by keyboard alone: the slide-in menu takes focus when it opens,
// keeps Tab inside itself, closes on Escape and on the backdrop and gives
// focus back to its button; a view chosen from it takes focus; a Tab walk over
// every view, at the window's opening size and at a wide one, finds every
// control it reaches visibly marked while focused and never under the
// backdrop; "+" in the menu leaves focus in the new chat's input; a file dialog
// gives focus back; the saved chats' entry menus tell whether they are open.
import assert from "node:assert/strict";
import { existsSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { Harness, WINDOW_TITLE } from "./lib/harness.mjs";
import { navigationViews, sizeWindow } from "./lib/layout.mjs";
import { decodePng } from "./lib/png.mjs";
import { KEYS, press } from "./lib/keys.mjs";
import { waitFor } from "./lib/poll.mjs";
import { historyAction, openChatPage, savedChat } from "./lib/standin-chat.mjs";
import { withPluginRoutes } from "./lib/standin-plugins.mjs";
import { WorkstationApi } from "./lib/standin-workflows.mjs";
import { ELEMENT_KEY } from "./lib/webdriver.mjs";
import { showView } from "./lib/views.mjs";

// The window the program opens with (the slide-in menu) and a wide one (the sidebar).
const NARROW = { width: 1100, height: 760 };
const WIDE = { width: 1366, height: 768 };
// A walk that has not come round after this many steps is stuck in a loop.
const MAX_STEPS = 250;
// A focus mark changes some pixel by more than this in a colour channel;
// less is the anti-aliasing of an otherwise equal picture.
const VISIBLE = 40;

const ref = (element) => element[ELEMENT_KEY];

// The focused control once nothing moves any more: the element, the rect of
// the box that carries its mark (a checkbox's label), what it is, whether it lies in the
// open slide-in menu, whether it is the topmost element at its centre, and
// whether it lies inside `within`. Null while the document itself has focus.
function focused(session, within = "body") {
  return session.executeAsync(
    `const [within, done] = arguments;
     Promise.all(document.getAnimations().map((animation) => animation.finished))
       .then(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))))
       .then(() => {
         const node = document.activeElement;
         if (!node || node === document.body || node === document.documentElement) return done(null);
         const text = (node.getAttribute("aria-label") || node.textContent || node.getAttribute("placeholder") ||
           node.closest("label")?.textContent || "").replace(/\s+/g, " ").trim();
         const what = "<" + node.localName + (node.id ? "#" + node.id : "") +
           [...node.classList].map((name) => "." + name).join("") + ">" + (text ? ' "' + text.slice(0, 40) + '"' : "");
         const menu = document.getElementById("side-menu");
         const slideIn = getComputedStyle(document.getElementById("menu-toggle")).display !== "none";
         const rect = node.getBoundingClientRect();
         const hit = document.elementFromPoint(rect.left + rect.width / 2, rect.top + rect.height / 2);
         const box = (node.matches("input[type=checkbox]") && node.closest("label")) || node;
         const { left, top, right, bottom } = box.getBoundingClientRect();
         done({
           node,
           rect: { left, top, right, bottom },
           what,
           menuOpen: slideIn && menu.classList.contains("open"),
           inMenu: menu.contains(node),
           onTop: !!hit && (hit === node || node.contains(hit)),
           cover: hit ? hit.localName + (hit.id ? "#" + hit.id : "") + [...hit.classList].map((name) => "." + name).join("") : "nothing",
           inside: !!node.closest(within),
           control: node.tabIndex >= 0,
         });
       });`,
    within,
  );
}

// What the window shows now, read from the X server: WebDriver's own
// screenshot now and then never answers after a focus change. The page fills
// the undecorated window, one pixel per CSS pixel.
async function shot(harness) {
  const { png } = await harness.windowScreenshot(WINDOW_TITLE, "focus-walk");
  return decodePng(png);
}

// Whether the two pictures differ visibly inside `rect` (CSS pixels of the viewport).
function differsIn(one, other, rect) {
  const { width, height, channels, data } = one;
  const left = Math.max(0, Math.floor(rect.left));
  const top = Math.max(0, Math.floor(rect.top));
  const right = Math.min(width, Math.ceil(rect.right));
  const bottom = Math.min(height, Math.ceil(rect.bottom));
  for (let y = top; y < bottom; y += 1) {
    for (let at = (y * width + left) * channels; at < (y * width + right) * channels; at += channels) {
      for (let channel = 0; channel < 3; channel += 1) {
        if (Math.abs(data[at + channel] - other.data[at + channel]) > VISIBLE) return true;
      }
    }
  }
  return false;
}

// Whether the focused control looks different without focus: the page as
// Tab left it, then with the control blurred, then the focus given back so
// that the walk goes on from it. Compared inside the box that carries its mark.
async function showsFocus(harness, session, control) {
  const withFocus = await shot(harness);
  await session.executeAsync(
    `const [node, done] = arguments; node.blur(); requestAnimationFrame(() => requestAnimationFrame(done));`,
    control.node,
  );
  const without = await shot(harness);
  await session.execute(`arguments[0].focus({ preventScroll: true });`, control.node);
  return differsIn(withFocus, without, control.rect);
}

// Walks with Tab from the focused control while focus stays inside `within`
// (or until it comes round to where it began) and returns the faults of every
// control reached, each prefixed with `where`, and the controls reached.
async function walk(harness, session, where, within = "body") {
  const faults = [];
  const reached = [];
  let first = null;
  let nothing = 0;
  for (let step = 0; step < MAX_STEPS; step += 1) {
    const control = await focused(session, within);
    if (!control) {
      // The end of the document: one more Tab starts at its beginning.
      nothing += 1;
      if (nothing > 1) return { faults, reached };
    } else {
      nothing = 0;
      if (first && ref(control.node) === ref(first.node)) return { faults, reached };
      if (!control.inside) {
        if (control.menuOpen && !control.inMenu) faults.push(`${where}: Tab left the open menu for ${control.what}`);
        return { faults, reached };
      }
      first ??= control;
      reached.push(control.what);
      if (control.menuOpen && !control.inMenu) faults.push(`${where}: ${control.what} lies under the backdrop`);
      if (!control.onTop) faults.push(`${where}: ${control.what} is covered by ${control.cover}`);
      // A view's heading takes focus when the view has no control to take it, but is no control itself.
      if (control.control && !(await showsFocus(harness, session, control))) {
        faults.push(`${where}: ${control.what} shows no focus mark`);
      }
    }
    await press(session, KEYS.tab);
  }
  faults.push(`${where}: Tab did not come round after ${MAX_STEPS} steps`);
  return { faults, reached };
}

// Under Xvfb nothing gives the window the input focus, and a page without it
// matches no :focus; WebDriver's switch to the window gives it.
async function focusPage(session) {
  const handle = await session.command("GET", "/window");
  await session.command("POST", "/window", { handle });
  await waitFor("the page to have the focus", () => session.execute(`return document.hasFocus();`));
}

const menuState = (session) =>
  session.execute(`
    const menu = document.getElementById("side-menu");
    const toggle = document.getElementById("menu-toggle");
    const active = document.activeElement;
    return {
      open: menu.classList.contains("open"),
      backdrop: document.getElementById("menu-backdrop").classList.contains("open"),
      expanded: toggle.getAttribute("aria-expanded"),
      focus: active === toggle ? "menu-toggle" : menu.contains(active) ? "menu:" + (active.dataset.page ?? active.textContent) : active?.closest(".page")?.id ?? active?.localName ?? null,
      slidIn: menu.getBoundingClientRect().left === 0 && document.getAnimations().length === 0,
    };`);

// Opens the slide-in menu from its button with Enter; focus goes to the first navigation button.
async function openMenuByKey(session) {
  await session.execute(`document.getElementById("menu-toggle").focus();`);
  await press(session, KEYS.enter);
  return waitFor("the open menu with focus inside", async () => {
    const state = await menuState(session);
    return state.open && state.slidIn ? state : null;
  });
}

async function closedState(session) {
  return waitFor("the closed menu", async () => {
    const state = await menuState(session);
    return state.open ? null : state;
  });
}

describe("keyboard use", () => {
  let harness, api, session, views, dialogAnswer;

  before(async () => {
    harness = await Harness.start(import.meta.url);
    api = withPluginRoutes(new WorkstationApi());
    api.chats = [
      savedChat("one", "Erste Frage", [{ role: "user", content: "Hallo" }]),
      savedChat("two", "Zweite Frage", [{ role: "user", content: "Noch einmal" }]),
    ];
    // A select among the settings, beside the checkbox and the number fields.
    api.records.settings.settings.push({
      key: "runtime.flash_attention",
      group: "runtime",
      name: "flash_attention",
      value_type: "string",
      restart_scope: "stack",
      options: ["auto", "on", "off"],
      value: "auto",
    });
    await api.start();
    // An empty answer file: every file dialog is cancelled.
    dialogAnswer = join(harness.root, "dialog-answer");
    writeFileSync(dialogAnswer, "");
    ({ session } = await openChatPage(harness, api, { env: { VANTREL_TEST_DIALOG_ANSWER: dialogAnswer } }));
    views = await navigationViews(session);
    await focusPage(session);
    await waitFor("the saved chats", () =>
      session.execute(`return document.querySelectorAll(".chat-history-entry").length > 0;`),
    );
    await waitFor("the settings form", () => session.execute(`return !!document.querySelector(".settings-select");`));
    // The caret blinks and Tab selects a field's text: neither is the mark this file looks for.
    await session.execute(`
      const style = document.createElement("style");
      style.textContent = "* { caret-color: transparent !important; } ::selection { background: transparent !important; }";
      document.head.append(style);`);
  });

  after(async () => {
    await harness?.stop();
    await api?.stop();
  });

  test("at 1100 px the menu takes focus, keeps Tab inside, and Escape and the backdrop give it back", async () => {
    await sizeWindow(session, NARROW.width, NARROW.height);
    const opened = await openMenuByKey(session);
    assert.deepEqual([opened.expanded, opened.backdrop, opened.focus], ["true", true, "menu:chat"]);

    // Round the menu both ways: Tab from its last control and Shift+Tab from its first stay inside.
    const { faults, reached } = await walk(harness, session, "open menu", "#side-menu");
    assert.deepEqual(faults, [], faults.join("\n"));
    assert.ok(reached.length > views.length, reached.join("\n"));
    assert.equal((await menuState(session)).focus, "menu:chat");
    await press(session, KEYS.tab, { shift: true });
    const back = await menuState(session);
    assert.ok(back.focus?.startsWith("menu:") && back.focus !== "menu:chat", back.focus);

    await press(session, KEYS.escape);
    const escaped = await closedState(session);
    assert.deepEqual([escaped.expanded, escaped.backdrop, escaped.focus], ["false", false, "menu-toggle"]);

    await openMenuByKey(session);
    // Right of the panel only the backdrop is there.
    await session.clickAt(800, 400);
    const dismissed = await closedState(session);
    assert.deepEqual([dismissed.backdrop, dismissed.focus], [false, "menu-toggle"]);
  });

  // At each size: the frame from the start of the page on the chat view, then
  // every view from its first control, chosen as a keyboard user does.
  for (const size of [NARROW, WIDE]) {
    test(`a Tab walk over every view at ${size.width} x ${size.height} finds every control marked and uncovered`, async () => {
      await sizeWindow(session, size.width, size.height);
      const narrow = size === NARROW;
      const faults = [];
      await showView(session, "chat");
      // The entry menu's buttons are reached only while it is open; the last
      // one's, as an open menu lies over the entry below it.
      const entryMenu = `[...document.querySelectorAll(".chat-history-menu-button")].at(-1).click();`;
      if (!narrow) await session.execute(entryMenu);
      await session.execute(`document.activeElement?.blur();`);
      await press(session, KEYS.tab);
      faults.push(...(await walk(harness, session, `the page at ${size.width} px`)).faults);
      if (!narrow) await session.execute(entryMenu);

      for (const [index, key] of views.entries()) {
        const where = `${key} at ${size.width} px`;
        // The agent editor's fields and tool boxes are reached only while it is open.
        if (key === "agents") await session.execute(`document.getElementById("agents-new").click();`);
        if (narrow) {
          await openMenuByKey(session);
          for (let step = 0; step < index; step += 1) await press(session, KEYS.tab);
          assert.equal((await menuState(session)).focus, `menu:${key}`);
          await press(session, KEYS.enter);
          const chosen = await closedState(session);
          assert.equal(chosen.focus, `page-${key}`, `${where}: focus after choosing the view`);
        } else {
          await session.execute(`document.querySelector(arguments[0]).focus();`, `.nav-button[data-page="${key}"]`);
          await press(session, KEYS.enter);
          await waitFor(`the view ${key}`, () =>
            session.execute(`return document.querySelector(".page.active")?.id === arguments[0];`, `page-${key}`),
          );
          // The sidebar stays, and so does the focus on its button.
          assert.equal((await menuState(session)).focus, `menu:${key}`);
          await session.execute(`document.getElementById("refresh").focus();`);
          await press(session, KEYS.tab);
        }
        // The walk from the start of the page has been through the chat view already.
        if (key !== "chat") faults.push(...(await walk(harness, session, where, ".workspace-body")).faults);
        if (key === "agents") await session.execute(`document.getElementById("agent-editor-cancel").click();`);
      }
      assert.deepEqual(faults, [], `focus faults:\n${faults.join("\n")}`);
    });
  }

  test("at 1100 px, + in the menu from another view leaves focus in the new chat's input", async () => {
    await sizeWindow(session, NARROW.width, NARROW.height);
    const other = views.find((key) => key !== "chat");
    await session.execute(`document.querySelector(arguments[0]).click();`, `.nav-button[data-page="${other}"]`);
    await closedState(session);
    await openMenuByKey(session);
    await session.execute(`document.getElementById("sidebar-new-chat").focus();`);
    await press(session, KEYS.enter);
    await closedState(session);
    const focus = await waitFor("focus in the chat view", () =>
      session.execute(`const active = document.activeElement;
        return active?.closest(".page.active")?.id === "page-chat" && active.id;`),
    ).catch(() => session.execute(`return document.activeElement?.localName + "#" + document.activeElement?.id;`));
    assert.equal(focus, "chat-input");
  });

  test("a save dialog opened from an entry's menu gives focus back to that entry's menu button", async () => {
    await sizeWindow(session, NARROW.width, NARROW.height);
    writeFileSync(dialogAnswer, "");
    await historyAction(session, "Zweite Frage", "Exportieren");
    await waitFor("the save dialog", () => existsSync(`${dialogAnswer}.request`));
    const focus = await waitFor("focus on the entry's menu button", () =>
      session.execute(`const active = document.activeElement;
        return active?.matches(".chat-history-menu-button") ? active.getAttribute("aria-label") : null;`),
    ).catch(() => session.execute(`return document.activeElement?.localName;`));
    assert.equal(focus, "Aktionen fuer Zweite Frage");
    assert.equal((await menuState(session)).open, true, "the side menu stays open");
    await press(session, KEYS.escape);
    await closedState(session);
  });

  test("the saved chats' entry menus say whether they are open and which menu is theirs", async () => {
    await sizeWindow(session, WIDE.width, WIDE.height);
    const entries = () =>
      session.execute(`
        return [...document.querySelectorAll(".chat-history-entry")].map((entry) => {
          const button = entry.querySelector(".chat-history-menu-button");
          const menu = document.getElementById(button.getAttribute("aria-controls"));
          return [button.getAttribute("aria-expanded"), !!menu && entry.contains(menu) && menu.classList.contains("chat-history-menu"), !!menu && !menu.hidden];
        });`);
    assert.deepEqual(await entries(), [
      ["false", true, false],
      ["false", true, false],
    ]);
    await session.execute(`document.querySelector(".chat-history-menu-button").focus();`);
    await press(session, KEYS.enter);
    assert.deepEqual(await entries(), [
      ["true", true, true],
      ["false", true, false],
    ]);
    await press(session, KEYS.enter);
    assert.deepEqual((await entries())[0], ["false", true, false]);
  });
});
