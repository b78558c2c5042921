// Keys pressed through WebDriver's actions, as a keyboard user presses them.

export const KEYS = { tab: "\uE004", enter: "\uE007", escape: "\uE00C", shift: "\uE008", up: "\uE013", down: "\uE015" };

// One press of `key`, with Shift held around it when `shift`.
export function press(session, key, { shift = false } = {}) {
  const tap = [
    { type: "keyDown", value: key },
    { type: "keyUp", value: key },
  ];
  const actions = shift ? [{ type: "keyDown", value: KEYS.shift }, ...tap, { type: "keyUp", value: KEYS.shift }] : tap;
  return session.command("POST", "/actions", { actions: [{ type: "key", id: "keyboard", actions }] });
}
