// The program's tray menu as the desktop's tray host sees it: the
// com.canonical.dbusmenu object that the indicator exports on the session bus.
import { execFile } from "node:child_process";
import { promisify } from "node:util";
import { parseGVariant } from "./gvariant.mjs";
import { waitFor } from "./poll.mjs";

const run = promisify(execFile);

async function gdbus(...args) {
  const { stdout } = await run("gdbus", args, { timeout: 30000 });
  return stdout.trim();
}

const call = (dest, path, method, ...args) =>
  gdbus("call", "--session", "--dest", dest, "--object-path", path, "--method", method, "--", ...args);

async function busNameOf(pid) {
  const [names] = parseGVariant(
    await call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.ListNames"),
  );
  for (const name of names.filter((n) => n.startsWith(":"))) {
    try {
      const [owner] = parseGVariant(
        await call("org.freedesktop.DBus", "/org/freedesktop/DBus",
          "org.freedesktop.DBus.GetConnectionUnixProcessID", name),
      );
      if (owner === pid) {
        const nodes = await gdbus("introspect", "--session", "--dest", name,
          "--object-path", "/org/ayatana/NotificationItem");
        const item = /node (\w+) \{/.exec(nodes.split("\n").slice(1).join("\n"));
        if (item) return { name, path: `/org/ayatana/NotificationItem/${item[1]}/Menu` };
      }
    } catch {
      /* a name that went away meanwhile */
    }
  }
  return null;
}

export class TrayMenu {
  constructor(name, path) {
    this.name = name;
    this.path = path;
  }

  // The menu of the program with this process id, once it is exported.
  static async of(pid, timeout = 30000) {
    const found = await waitFor(`the tray menu of process ${pid}`, () => busNameOf(pid), {
      timeout,
      interval: 200,
    });
    return new TrayMenu(found.name, found.path);
  }

  // The top-level entries: {id, label, type, toggleType, toggleState, enabled, visible}.
  async entries() {
    const [, layout] = parseGVariant(
      await call(this.name, this.path, "com.canonical.dbusmenu.GetLayout", "0", "-1", "[]"),
    );
    const [, , children] = layout;
    return children.map(([id, props]) => ({
      id,
      label: props.label ?? "",
      type: props.type ?? "standard",
      toggleType: props["toggle-type"] ?? "",
      toggleState: props["toggle-state"] ?? null,
      enabled: props.enabled ?? true,
      visible: props.visible ?? true,
      shortcut: props.shortcut ?? null,
    }));
  }

  async entry(label) {
    const found = (await this.entries()).find((e) => e.label === label);
    if (!found) throw new Error(`no tray entry "${label}"`);
    return found;
  }

  // What a tray host sends when the user clicks the entry.
  async click(label) {
    const { id } = await this.entry(label);
    await call(this.name, this.path, "com.canonical.dbusmenu.Event", String(id), "clicked", "<int32 0>", "0");
  }
}
