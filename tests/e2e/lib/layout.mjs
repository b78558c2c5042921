// The layout check: a probe run in the page that lists what a user would see
// as broken at the current window size, and the steps around it (sizing the
// window, showing a view by its navigation button).
import { waitFor } from "./poll.mjs";

// Runs in the page (its source is sent through WebDriver, so it uses nothing
// from this module). Returns one line per fault: the element and what is wrong.
//
// Looked at: every button, input, select and text area, and every line of
// text (the text nodes directly inside an element). Not looked at: what is
// hidden on purpose: not rendered (display: none, the `hidden` attribute, a
// closed disclosure, the folded inspector), invisible, text folded to font
// size 0, or inside a fixed panel that lies wholly outside the window (the
// closed slide-in menu).
//
// Faults:
// - an area scrolls sideways (text that never wraps, white-space: pre, such
//   as code, may);
// - a control or line of text is cut by an ancestor that hides overflow (an
//   ancestor that scrolls vertically may hide what lies above or below it),
//   or sticks out sideways of the nearest ancestor with a border (its card);
// - a control or line of text lies outside the window;
// - a control's own label does not fit it: a select's chosen option is cut,
//   a button's label is cut or wraps onto a second line;
// - a word is broken inside although it would fit the card or panel it
//   stands in (text that may hyphenate may break);
// - a field's rows do not stand together at its top (a control far below
//   its name), a check box is not on its text's line, the workspace bar's
//   controls are not on one row,
//   the two code review boxes do not start on one line, an agent badge takes
//   more than two lines;
// - a select is not drawn in the theme's colours, or the web view's own
//   control look paints it;
// - a term of the inspector or the settings touches its value or leaves
//   its 42 % column;
// - a field of the status bar is cut, or a line of the status bar begins
//   with a separator (a field's left border, or a drawn ::before or ::after,
//   that shows inside the bar left of the first field of a line);
// - a workflow card's button does not stand at the bottom of its card (so
//   the buttons of one row stand at different heights);
// - the chat's composer lies below the view area scrolled to its top while
//   its message list still has height to give up, the list is below 220 px
//   where the view area has room for 220, or the panel is lower than the
//   window less the top bar, the status bar and 68 px where the composer
//   would still show.
export function layoutProbe() {
  const faults = [];
  const SLACK = 1;

  const describe = (node) => {
    let text = "";
    for (const child of node.childNodes) if (child.nodeType === Node.TEXT_NODE) text += child.textContent;
    text = text.trim() || (node instanceof HTMLSelectElement ? (node.selectedOptions[0]?.text ?? "") : "");
    text = text || node.getAttribute("aria-label") || node.getAttribute("placeholder") || "";
    const id = node.id ? `#${node.id}` : "";
    const classes = [...node.classList].map((name) => `.${name}`).join("");
    const shown = text.length > 40 ? `${text.slice(0, 40)}…` : text;
    return `<${node.localName}${id}${classes}>${shown ? ` "${shown}"` : ""}`;
  };

  const hiddenOnPurpose = (node) => {
    if (node.getClientRects().length === 0 || node.closest("details:not([open]) > :not(summary)")) return true;
    const style = getComputedStyle(node);
    if (style.visibility !== "visible" || parseFloat(style.fontSize) === 0) return true;
    for (let up = node; up; up = up.parentElement) {
      if (getComputedStyle(up).position !== "fixed") continue;
      const box = up.getBoundingClientRect();
      if (box.right <= 0 || box.left >= innerWidth || box.bottom <= 0 || box.top >= innerHeight) return true;
    }
    return false;
  };

  // The box an element shows its content in (inside its borders and scroll bars).
  const contentBox = (node) => {
    const box = node.getBoundingClientRect();
    const left = box.left + node.clientLeft;
    const top = box.top + node.clientTop;
    return { left, top, right: left + node.clientWidth, bottom: top + node.clientHeight };
  };

  const clipsAt = (value) => value !== "visible";
  const scrollsAt = (value) => value === "auto" || value === "scroll";

  const framed = (style) =>
    ["Top", "Right", "Bottom", "Left"].some((side) => parseFloat(style[`border${side}Width`]) > 0);

  // Walks from `start` up to the root; reports the first ancestor that cuts
  // `rect` or that it sticks out of (the nearest one with a border: a card,
  // a panel), then whether what is left of it lies outside the window.
  const checkRect = (node, start, rect, what) => {
    let { left, top, right, bottom } = rect;
    let frameSeen = false;
    for (let up = start; up && up !== document.documentElement; up = up.parentElement) {
      const style = getComputedStyle(up);
      if (!frameSeen && up !== node && framed(style)) {
        frameSeen = true;
        const frame = up.getBoundingClientRect();
        if (left < frame.left - SLACK || right > frame.right + SLACK) {
          return `${what} ${describe(node)} sticks out of ${describe(up)}`;
        }
      }
      if (!clipsAt(style.overflowX) && !clipsAt(style.overflowY)) continue;
      const box = contentBox(up);
      if (clipsAt(style.overflowX) && (left < box.left - SLACK || right > box.right + SLACK)) {
        return `${what} ${describe(node)} is cut at the side by ${describe(up)}`;
      }
      if (clipsAt(style.overflowY)) {
        if (scrollsAt(style.overflowY)) {
          top = Math.max(top, box.top);
          bottom = Math.min(bottom, box.bottom);
          if (bottom <= top) return null;
        } else if (top < box.top - SLACK || bottom > box.bottom + SLACK) {
          return `${what} ${describe(node)} is cut at the top or bottom by ${describe(up)}`;
        }
      }
    }
    if (left < -SLACK || right > innerWidth + SLACK || top < -SLACK || bottom > innerHeight + SLACK) {
      return `${what} ${describe(node)} lies outside the window`;
    }
    return null;
  };

  const all = [...document.querySelectorAll("body *")];

  for (const node of [document.documentElement, document.body, ...all]) {
    const style = getComputedStyle(node);
    if (!scrollsAt(style.overflowX) && node !== document.documentElement && node !== document.body) continue;
    if (style.whiteSpace === "pre" || hiddenOnPurpose(node)) continue;
    if (node.scrollWidth > node.clientWidth + SLACK) {
      faults.push(`${describe(node)} scrolls sideways (${node.scrollWidth} px content in ${node.clientWidth} px)`);
    }
  }

  const controls = all.filter((node) => node.matches("button, select, textarea, input:not([type=hidden])"));
  for (const control of controls) {
    if (hiddenOnPurpose(control)) continue;
    const fault = checkRect(control, control.parentElement, control.getBoundingClientRect(), "control");
    if (fault) faults.push(fault);
  }

  for (const node of all) {
    const texts = [...node.childNodes].filter((child) => child.nodeType === Node.TEXT_NODE && child.textContent.trim());
    if (texts.length === 0 || node.closest("select, textarea, svg") || hiddenOnPurpose(node)) continue;
    const style = getComputedStyle(node);
    // Text cut with an ellipsis is cut on purpose; its box is what must fit.
    const ellipsis = style.textOverflow === "ellipsis" && clipsAt(style.overflowX);
    const rects = [];
    if (ellipsis) rects.push(node.getBoundingClientRect());
    else {
      for (const text of texts) {
        const range = document.createRange();
        range.selectNodeContents(text);
        rects.push(...[...range.getClientRects()].filter((line) => line.width > 0 && line.height > 0));
      }
    }
    // A button's label must fit the button on one line; the button itself
    // was checked with the controls.
    if (node instanceof HTMLButtonElement) {
      const lines = new Set(rects.map((line) => Math.round(line.top)));
      const box = contentBox(node);
      if (lines.size > 1) faults.push(`button ${describe(node)} wraps its label onto ${lines.size} lines`);
      else if (rects.some((line) => line.left < box.left - SLACK || line.right > box.right + SLACK)) {
        faults.push(`button ${describe(node)} is narrower than its label`);
      }
      continue;
    }
    const start = ellipsis ? node.parentElement : node;
    const fault = rects.map((line) => checkRect(node, start, line, "text")).find((found) => found);
    if (fault) faults.push(fault);
  }

  // A select draws its chosen option itself; a copy sized to that option alone
  // shows how wide the select must be.
  for (const select of controls.filter((node) => node instanceof HTMLSelectElement)) {
    if (hiddenOnPurpose(select) || select.multiple || select.size > 1) continue;
    const copy = document.createElement("select");
    copy.className = select.className;
    copy.append(new Option(select.selectedOptions[0]?.text ?? ""));
    for (const [name, value] of [
      ["position", "absolute"],
      ["visibility", "hidden"],
      ["width", "auto"],
      ["min-width", "0"],
      ["max-width", "none"],
    ]) {
      copy.style.setProperty(name, value, "important");
    }
    select.parentElement.append(copy);
    const needed = copy.getBoundingClientRect().width;
    copy.remove();
    const width = select.getBoundingClientRect().width;
    if (width < needed - SLACK) {
      faults.push(`select ${describe(select)} cuts its chosen option (${Math.round(width)} px of ${Math.round(needed)} px)`);
    }
  }

  // Words break inside only where they are longer than their card: a column
  // squeezed narrower than its words is a fault. Breaks after a hyphen are
  // ordinary line breaks; text that may hyphenate is left alone.
  const container = (node) => {
    for (let up = node.parentElement; up; up = up.parentElement) {
      const style = getComputedStyle(up);
      if (framed(style) || clipsAt(style.overflowX) || up === document.body) return { up, style };
    }
    return { up: document.body, style: getComputedStyle(document.body) };
  };
  for (const node of all) {
    const texts = [...node.childNodes].filter((child) => child.nodeType === Node.TEXT_NODE && child.textContent.trim());
    if (texts.length === 0 || node.closest("select, textarea, svg, pre") || hiddenOnPurpose(node)) continue;
    const style = getComputedStyle(node);
    const breaksWords = ["anywhere", "break-word"].includes(style.overflowWrap) || style.wordBreak !== "normal";
    if (!breaksWords || style.hyphens === "auto" || style.whiteSpace === "nowrap") continue;
    let broken = null;
    for (const text of texts) {
      for (const word of text.textContent.matchAll(/[^\s\-\u2010]{2,}/g)) {
        const range = document.createRange();
        range.setStart(text, word.index);
        range.setEnd(text, word.index + word[0].length);
        const lines = [...range.getClientRects()].filter((line) => line.width > 0);
        if (new Set(lines.map((line) => Math.round(line.top))).size < 2) continue;
        const width = lines.reduce((sum, line) => sum + line.width, 0);
        const { up, style: upStyle } = container(node);
        const room = up.clientWidth - parseFloat(upStyle.paddingLeft) - parseFloat(upStyle.paddingRight);
        if (width <= room + SLACK) {
          broken = `text ${describe(node)} breaks the word "${word[0].slice(0, 30)}" inside, though it fits ${describe(up)}`;
          break;
        }
      }
      if (broken) break;
    }
    if (broken) faults.push(broken);
  }

  const shown = (node) => node && !hiddenOnPurpose(node);
  const textBox = (text) => {
    const range = document.createRange();
    range.selectNodeContents(text);
    return [...range.getClientRects()].filter((line) => line.width > 0);
  };

  // Fields whose rows stand together at the top, with their gap.
  const FIELDS = [
    [".settings-field", 4],
    [".agent-editor-grid > label", 4],
    [".chat-selector", 4],
    [".context-field, .self-development-field, .plugins-filter", 6],
  ];
  for (const [selector, gap] of FIELDS) {
    for (const field of document.querySelectorAll(selector)) {
      if (!shown(field)) continue;
      const rows = [];
      for (const child of field.childNodes) {
        if (child.nodeType === Node.TEXT_NODE && child.textContent.trim()) {
          const lines = textBox(child);
          if (lines.length) rows.push({ top: lines[0].top, bottom: lines.at(-1).bottom, what: `"${child.textContent.trim().slice(0, 30)}"` });
        } else if (child.nodeType === Node.ELEMENT_NODE && shown(child)) {
          const box = child.getBoundingClientRect();
          rows.push({ top: box.top, bottom: box.bottom, what: describe(child) });
        }
      }
      for (let k = 1; k < rows.length; k += 1) {
        const space = rows[k].top - rows[k - 1].bottom;
        if (space > gap + SLACK) {
          faults.push(`${rows[k].what} stands ${Math.round(space)} px below ${rows[k - 1].what} in ${describe(field)} (gap ${gap} px)`);
          break;
        }
      }
    }
  }

  for (const box of document.querySelectorAll("label > input[type=checkbox], label > input[type=radio]")) {
    if (!shown(box)) continue;
    const text = [...box.parentElement.childNodes].find((child) => child.nodeType === Node.TEXT_NODE && child.textContent.trim());
    const line = text && textBox(text)[0];
    if (!line) continue;
    const rect = box.getBoundingClientRect();
    const middle = (rect.top + rect.bottom) / 2;
    if (middle < line.top - SLACK || middle > line.bottom + SLACK) {
      faults.push(`control ${describe(box)} is not on the line of its text "${text.textContent.trim().slice(0, 30)}"`);
    }
  }

  // The workspace bar's controls stand on one row, at its bottom (its state
  // beside them or, where the view area is narrow, below them), at every
  // window width.
  for (const bar of document.querySelectorAll(".workspace-bar")) {
    if (!shown(bar)) continue;
    const controls = [...bar.children].filter((item) => shown(item) && item.matches("button, select"));
    const bottoms = controls.map((item) => item.getBoundingClientRect().bottom);
    if (bottoms.some((bottom) => Math.abs(bottom - bottoms[0]) > SLACK)) {
      faults.push(`${describe(bar)} does not hold its controls on one row`);
    }
  }

  for (const grid of document.querySelectorAll(".code-review-grid")) {
    const boxes = [...grid.querySelectorAll(".code-review-output")].filter(shown).map((box) => box.getBoundingClientRect());
    const cards = [...grid.children].filter(shown).map((card) => card.getBoundingClientRect());
    if (boxes.length === 2 && cards.length === 2 && Math.abs(cards[0].top - cards[1].top) <= SLACK) {
      if (Math.abs(boxes[0].top - boxes[1].top) > SLACK) {
        faults.push(`the code review boxes start ${Math.round(Math.abs(boxes[0].top - boxes[1].top))} px apart`);
      }
    }
  }

  for (const badge of document.querySelectorAll(".agent-card-header .agent-state")) {
    if (!shown(badge)) continue;
    const lines = new Set(
      [...badge.childNodes].filter((child) => child.nodeType === Node.TEXT_NODE).flatMap(textBox).map((line) => Math.round(line.top)),
    );
    if (lines.size > 2) faults.push(`the badge ${describe(badge)} takes ${lines.size} lines`);
  }

  // The theme's colours as the page computes them.
  const probeColour = document.createElement("span");
  document.body.append(probeColour);
  const colour = (value) => {
    probeColour.style.color = value;
    return getComputedStyle(probeColour).color;
  };
  const text = colour("var(--color-text)");
  // The settings form's raised surface, and the hover colour where the pointer rests.
  const inputBackgrounds = [colour("var(--color-bg-input)"), colour("var(--color-bg-raised)"), colour("var(--color-bg-hover)")];
  probeColour.remove();
  for (const select of controls.filter((node) => node instanceof HTMLSelectElement)) {
    if (hiddenOnPurpose(select)) continue;
    const style = getComputedStyle(select);
    if (style.appearance !== "none") faults.push(`select ${describe(select)} is drawn by the web view's own look`);
    else if (style.color !== text || !inputBackgrounds.includes(style.backgroundColor)) {
      faults.push(`select ${describe(select)} is ${style.color} on ${style.backgroundColor}, not in the theme's colours`);
    }
    const option = [...select.options].find((entry) => {
      const look = getComputedStyle(entry);
      return look.color !== text || look.backgroundColor !== inputBackgrounds[0];
    });
    if (option) faults.push(`an option of ${describe(select)} is not in the theme's colours`);
  }

  for (const list of document.querySelectorAll(".inspector-panel dl, .settings-grid dl")) {
    if (!shown(list)) continue;
    const width = list.clientWidth;
    for (const term of list.querySelectorAll(":scope > dt")) {
      const value = term.nextElementSibling;
      if (!shown(term) || !value || value.localName !== "dd") continue;
      const termBox = term.getBoundingClientRect();
      const termRight = Math.max(...[...term.childNodes].filter((child) => child.nodeType === Node.TEXT_NODE).flatMap(textBox).map((line) => line.right));
      const valueLeft = Math.min(
        ...[...value.childNodes].filter((child) => child.nodeType === Node.TEXT_NODE).flatMap(textBox).map((line) => line.left),
        value.getBoundingClientRect().left,
      );
      if (termRight > termBox.right + SLACK || termRight > valueLeft - 4) {
        faults.push(`the term ${describe(term)} touches its value ${describe(value)}`);
      }
      if (Math.abs(termBox.width - Math.max(90, width * 0.42)) > SLACK) {
        faults.push(`the term ${describe(term)} is ${Math.round(termBox.width)} px wide, not 42 % of ${Math.round(width)} px`);
      }
    }
  }

  for (const field of document.querySelectorAll(".global-footer > *")) {
    if (shown(field) && (field.scrollWidth > field.clientWidth + SLACK || field.scrollHeight > field.clientHeight + SLACK)) {
      faults.push(`the status bar cuts ${describe(field)}`);
    }
  }
  const footer = document.querySelector(".global-footer");
  if (footer && footer.scrollHeight > footer.clientHeight + SLACK) faults.push("the status bar cuts a line of its fields");
  if (shown(footer)) {
    const bar = contentBox(footer);
    const barLeft = footer.getBoundingClientRect().left + footer.clientLeft;
    const fields = [...footer.children].filter(shown);
    // What is drawn at a field's left: its own border, or a pseudo element with
    // a border or a background, as a box in window coordinates.
    const marks = (field) => {
      const box = field.getBoundingClientRect();
      const found = [];
      const own = getComputedStyle(field);
      if (parseFloat(own.borderLeftWidth) > 0 && own.borderLeftStyle !== "none") found.push({ left: box.left, right: box.left + parseFloat(own.borderLeftWidth) });
      for (const which of ["::before", "::after"]) {
        const look = getComputedStyle(field, which);
        if (look.content === "none" || look.display === "none") continue;
        const painted = (parseFloat(look.borderLeftWidth) > 0 && look.borderLeftStyle !== "none") || look.backgroundColor !== "rgba(0, 0, 0, 0)" || look.content !== '""';
        if (!painted) continue;
        if (look.position === "absolute" || look.position === "fixed") {
          const left = box.left + field.clientLeft + parseFloat(look.left);
          found.push({ left, right: left + Math.max(1, parseFloat(look.width) || 0, parseFloat(look.borderLeftWidth) || 0) });
        } else {
          // Drawn in the field's own flow: at its start (before) or end (after).
          found.push(which === "::before" ? { left: box.left, right: box.left + 1 } : { left: box.right - 1, right: box.right });
        }
      }
      return found;
    };
    for (let k = 0; k < fields.length; k += 1) {
      const box = fields[k].getBoundingClientRect();
      const begins = k === 0 || box.left < fields[k - 1].getBoundingClientRect().left;
      if (!begins) continue;
      const mark = marks(fields[k]).find((found) => found.right > barLeft + SLACK && found.left < box.left + 2 && found.left < bar.right);
      if (mark) faults.push(`a line of the status bar begins with a separator before ${describe(fields[k])}`);
    }
  }

  // A workflow card is a column whose button stands at its bottom, so the
  // buttons of one row stand level.
  for (const button of document.querySelectorAll(".automation-card > .automation-button")) {
    if (!shown(button)) continue;
    const card = button.parentElement;
    const style = getComputedStyle(card);
    const bottom = card.getBoundingClientRect().bottom - parseFloat(style.borderBottomWidth) - parseFloat(style.paddingBottom);
    const space = bottom - button.getBoundingClientRect().bottom;
    if (Math.abs(space) > SLACK) faults.push(`${describe(button)} stands ${Math.round(space)} px above the bottom of its card`);
  }

  const chat = document.querySelector("#page-chat.active .chat-main-panel");
  if (shown(chat)) {
    const root = getComputedStyle(document.documentElement);
    const least = innerHeight - parseFloat(root.getPropertyValue("--topbar-height")) - parseFloat(root.getPropertyValue("--statusbar-height")) - 68;
    const list = document.getElementById("chat-messages").getBoundingClientRect();
    // With the view area scrolled to its top, the composer shows whole; the
    // list gives up height below 220 px only so far as that needs.
    const host = document.querySelector(".page-host");
    const visibleBottom = host.getBoundingClientRect().top + host.clientTop + host.clientHeight;
    const composerBottom = document.getElementById("chat-form").getBoundingClientRect().bottom + host.scrollTop;
    // The list's box without content: its border and padding.
    const emptyList = 24;
    if (composerBottom > visibleBottom + SLACK && list.height > emptyList + SLACK) {
      faults.push(
        `the chat's composer reaches ${Math.round(composerBottom - visibleBottom)} px below the view area scrolled to its top, the list keeping ${Math.round(list.height)} px`,
      );
    }
    const room = visibleBottom - 10 - composerBottom;
    if (list.height < 220 - SLACK && room >= 220 - list.height + SLACK) {
      faults.push(`the message list is ${Math.round(list.height)} px high, less than 220 px, though the view area has room`);
    }
    // The panel gives up its least height only so far as the composer needs.
    if (chat.getBoundingClientRect().height < least - SLACK && room > SLACK) {
      faults.push(`the chat panel is ${Math.round(chat.getBoundingClientRect().height)} px high, less than ${Math.round(least)} px`);
    }
  }

  return faults;
}

// The state lines a view may show below its controls.
const STATE_LINES =
  ".workspace-trust-note, .chat-state, .terminal-state, .automation-state, .plugins-state, .model-management-state, " +
  ".self-development-state, .agents-state, .tools-state, .release-update-state, .plan-state, .service-control-state";

// Runs in the page: with every empty state line of the shown view given a
// line of text, scrolls the view area to its end and lists each control that
// still lies below its visible part (under the status bar, out of reach).
// Puts the texts and the scroll position back before it returns; all in one
// task, so no re-render of the view falls in between.
export function scrolledEndProbe(stateLines) {
  const host = document.querySelector(".page-host");
  const view = document.querySelector(".page.active");
  const filled = [...view.querySelectorAll(stateLines)].filter((line) => line.textContent.trim() === "");
  for (const line of filled) line.textContent = "Antwort wird erzeugt …";
  const before = host.scrollTop;
  host.scrollTop = host.scrollHeight;
  const box = host.getBoundingClientRect();
  const bottom = box.top + host.clientTop + host.clientHeight;
  const faults = [];
  for (const control of view.querySelectorAll("button, select, textarea, input:not([type=hidden])")) {
    if (control.getClientRects().length === 0 || control.closest("details:not([open]) > :not(summary)")) continue;
    let scroller = control.parentElement;
    while (scroller !== host && !["auto", "scroll"].includes(getComputedStyle(scroller).overflowY)) scroller = scroller.parentElement;
    if (scroller !== host) continue;
    const rect = control.getBoundingClientRect();
    if (rect.bottom > bottom + 1) {
      const label = control.textContent.trim() || control.getAttribute("aria-label") || control.id || control.localName;
      faults.push(`control "${label.slice(0, 40)}" lies ${Math.round(rect.bottom - bottom)} px below the view area scrolled to its end`);
    }
  }
  for (const line of filled) line.textContent = "";
  host.scrollTop = before;
  return faults;
}

// The views as the page's navigation lists them.
export function navigationViews(session) {
  return session.execute(
    `return [...document.querySelectorAll(".nav-button[data-page]")].map((button) => button.dataset.page);`,
  );
}

// Sizes the program's window and waits until the page has that viewport and
// no transition (the slide-in menu's) is still running.
export async function sizeWindow(session, width, height) {
  await session.command("POST", "/window/rect", { width, height });
  await waitFor(`a ${width} x ${height} window`, () =>
    session.execute(
      `return innerWidth === arguments[0] && innerHeight === arguments[1] && document.getAnimations().length === 0;`,
      width,
      height,
    ),
  );
}

// Shows a view through its navigation button, as a click on it does (even
// while the button sits in the closed slide-in menu), lets any transition
// end and returns the probe's faults.
export async function viewFaults(session, key) {
  const { shown, faults } = await session.executeAsync(
    `const [key, stateLines, done] = arguments;
     document.querySelector(\`.nav-button[data-page="\${key}"]\`).click();
     Promise.all(document.getAnimations().map((animation) => animation.finished))
       .then(() => new Promise((resolve) => requestAnimationFrame(resolve)))
       .then(() => {
         const faults = (${layoutProbe.toString()})();
         faults.push(...(${scrolledEndProbe.toString()})(stateLines));
         done({ shown: document.querySelector(".page.active")?.id, faults });
       });`,
    key,
    STATE_LINES,
  );
  if (shown !== `page-${key}`) throw new Error(`the view ${key} is not shown (${shown})`);
  return faults;
}

// The probe's faults at the current size and view.
export function layoutFaults(session) {
  return session.execute(`return (${layoutProbe.toString()})();`);
}
