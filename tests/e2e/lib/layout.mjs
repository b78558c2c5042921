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
//   a button's label is cut or wraps onto a second line.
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
    `const [key, done] = arguments;
     document.querySelector(\`.nav-button[data-page="\${key}"]\`).click();
     Promise.all(document.getAnimations().map((animation) => animation.finished))
       .then(() => new Promise((resolve) => requestAnimationFrame(resolve)))
       .then(() => done({ shown: document.querySelector(".page.active")?.id, faults: (${layoutProbe.toString()})() }));`,
    key,
  );
  if (shown !== `page-${key}`) throw new Error(`the view ${key} is not shown (${shown})`);
  return faults;
}

// The probe's faults at the current size and view.
export function layoutFaults(session) {
  return session.execute(`return (${layoutProbe.toString()})();`);
}
