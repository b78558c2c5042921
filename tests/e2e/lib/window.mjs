// The program's top-level X11 window, seen and closed the way a window
// manager would (tools/x11_window.c).
import { execFile } from "node:child_process";
import { promisify } from "node:util";

const run = promisify(execFile);
const tool = () => {
  const path = process.env.VANTREL_E2E_X11_WINDOW;
  if (!path) throw new Error("VANTREL_E2E_X11_WINDOW is not set (start the tests through run.sh)");
  return path;
};

// {found, viewable, width, height, focused}
export async function windowInfo(title) {
  const { stdout } = await run(tool(), ["info", title], { timeout: 5000 });
  return JSON.parse(stdout);
}

// Sends WM_DELETE_WINDOW, the request a window manager sends for the close button.
export async function requestClose(title) {
  await run(tool(), ["close", title], { timeout: 5000 });
}

// Writes what the window shows on the screen as a PNG file.
export async function windowScreenshot(title, path) {
  await run(tool(), ["shot", title, path], { timeout: 10000 });
}

// Drags the files onto the middle of the window and lets go, as a user
// dragging them from a file manager does; resolves once the drop is over.
export async function dropFiles(title, paths) {
  await run(tool(), ["drop", title, ...paths], { timeout: 30000 });
}

// Drags a text (as another program offers it) to the point (x, y) of the
// window, in its own pixels, and lets go there.
export async function dropText(title, x, y, text) {
  await run(tool(), ["droptext", title, String(Math.round(x)), String(Math.round(y)), text], { timeout: 30000 });
}
