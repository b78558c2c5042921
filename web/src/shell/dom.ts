/**
 * Element builders. They set text and attributes only, never markup, so a
 * text from the local API, the user or a file cannot become markup.
 */

export interface ElementProps {
  className?: string;
  text?: string;
  title?: string;
  attrs?: Readonly<Record<string, string>>;
}

type Child = Node | string;

export function h<K extends keyof HTMLElementTagNameMap>(
  tag: K,
  props: ElementProps = {},
  ...children: Child[]
): HTMLElementTagNameMap[K] {
  const node = document.createElement(tag);
  if (props.className !== undefined) node.className = props.className;
  if (props.title !== undefined) node.title = props.title;
  if (props.attrs) for (const [name, value] of Object.entries(props.attrs)) node.setAttribute(name, value);
  if (props.text !== undefined) node.textContent = props.text;
  node.append(...children);
  return node;
}

const SVG_NS = "http://www.w3.org/2000/svg";

export function svg<K extends keyof SVGElementTagNameMap>(
  tag: K,
  attrs: Readonly<Record<string, string>> = {},
  ...children: Node[]
): SVGElementTagNameMap[K] {
  const node = document.createElementNS(SVG_NS, tag);
  for (const [name, value] of Object.entries(attrs)) node.setAttribute(name, value);
  node.append(...children);
  return node;
}

/** Sets a text only when it differs, so an unchanged value costs the web view no new layout. */
export function setText(node: Element, text: string): void {
  if (node.textContent !== text) node.textContent = text;
}

export function setClass(node: Element, className: string): void {
  if (node.className !== className) node.className = className;
}

const CONTROLS = new Set(["BUTTON", "INPUT", "SELECT", "TEXTAREA"]);

/** Two elements that differ only below them; controls are never patched, since they may carry handlers. */
function patchable(current: Node, next: Node): current is Element {
  if (!(current instanceof Element) || !(next instanceof Element)) return false;
  if (current.namespaceURI !== next.namespaceURI || current.tagName !== next.tagName) return false;
  if (CONTROLS.has(current.tagName) || current.attributes.length !== next.attributes.length) return false;
  for (const attribute of next.attributes) {
    if (current.getAttribute(attribute.name) !== attribute.value) return false;
  }
  return true;
}

/**
 * Makes `parent`'s children look like `next`, keeping every child that is
 * already equal and patching only what changed: a rebuilt view whose data did
 * not change costs the web view nothing to lay out again. Kept children keep
 * their handlers; a changed control is replaced with its new handlers.
 */
export function syncChildren(parent: Element, next: readonly Node[]): void {
  const current = [...parent.childNodes];
  next.forEach((node, index) => {
    const old = current[index];
    if (old === undefined) parent.append(node);
    else if (old.isEqualNode(node)) return;
    else if (old instanceof Text && node instanceof Text) old.data = node.data;
    else if (patchable(old, node)) syncChildren(old, [...node.childNodes]);
    else parent.replaceChild(node, old);
  });
  for (const extra of current.slice(next.length)) extra.remove();
}

/**
 * Runs a render of the shown view and puts the view area back where the user
 * had scrolled it: the web view moves the area's scroll position when the
 * settings view is rendered anew (its form, cards and plan), though nothing
 * above the user's place changed its size. Put back in the same task, so the
 * moved position is never painted.
 */
export function keepingViewArea(render: () => void): void {
  const area = document.querySelector<HTMLElement>(".page-host");
  const top = area?.scrollTop ?? 0;
  try {
    render();
  } finally {
    if (area && area.scrollTop !== top) area.scrollTop = top;
  }
}

/**
 * Runs an operation of several steps that renders the shown view (a save,
 * then the full refresh it starts) and afterwards puts the view area back
 * where the user had it when the operation began. Each render keeps the
 * place by itself, yet a view scrolled to its end was still found moved up
 * once the steps had ended, by a layout in between that no render holds.
 * The user's own scrolling meanwhile, or another view shown, wins.
 */
export async function keepingViewAreaThrough<T>(operation: () => Promise<T>): Promise<T> {
  const area = document.querySelector<HTMLElement>(".page-host");
  if (!area) return operation();
  const view = area.querySelector(".page.active");
  const top = area.scrollTop;
  let moved = false;
  const userMoves = ["wheel", "keydown", "pointerdown", "touchstart"] as const;
  const note = () => {
    moved = true;
  };
  for (const kind of userMoves) area.addEventListener(kind, note, { passive: true });
  try {
    return await operation();
  } finally {
    for (const kind of userMoves) area.removeEventListener(kind, note);
    if (!moved && area.querySelector(".page.active") === view && area.scrollTop !== top) area.scrollTop = top;
  }
}
