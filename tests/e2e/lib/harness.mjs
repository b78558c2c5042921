// One test file's world: a fresh HOME (so browser storage starts empty), the
// fakes' state, a valid project root, the artefact folder, WebKitWebDriver
// and the program starts made in it. Start with `await Harness.start(import.meta.url)`
// and end with `await harness.stop()`.
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { basename, join } from "node:path";
import { fileURLToPath } from "node:url";
import { Fakes } from "./fakes.mjs";
import { ProgramRun } from "./program.mjs";
import { Driver } from "./webdriver.mjs";
import { windowScreenshot } from "./window.mjs";

// The title of the program's one window.
export const WINDOW_TITLE = "Vantrel Workstation";

// The per-user directories follow HOME only when nothing overrides them.
const DROPPED = ["XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "VANTREL_WORKSTATION_ROOT"];

function required(name) {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set (start the tests through tests/e2e/run.sh)`);
  return value;
}

export class Harness {
  static async start(testFileUrl) {
    const harness = new Harness(basename(fileURLToPath(testFileUrl)).replace(/(\.test)?\.mjs$/, ""));
    harness.driver = await Driver.start();
    return harness;
  }

  constructor(name) {
    this.name = name;
    this.program = required("VANTREL_E2E_PROGRAM");
    this.root = mkdtempSync(join(tmpdir(), `vantrel-e2e-${name}-`));
    this.home = join(this.root, "home");
    mkdirSync(this.home);
    this.fakes = new Fakes(join(this.root, "fakes"));
    this.projectRoot = join(this.root, "project");
    mkdirSync(join(this.projectRoot, "config"), { recursive: true });
    mkdirSync(join(this.projectRoot, "src"), { recursive: true });
    writeFileSync(join(this.projectRoot, "config", "settings.toml"), "");
    writeFileSync(join(this.projectRoot, "src", "main.py"), "");
    this.artifacts = join(required("VANTREL_E2E_ARTIFACTS"), name);
    mkdirSync(this.artifacts, { recursive: true });
    this.runs = [];
    this.sessions = [];
  }

  // The environment the program runs with; `extra` adds or replaces
  // variables, an undefined value removes one.
  environment(extra = {}) {
    const env = { ...process.env };
    for (const name of DROPPED) delete env[name];
    Object.assign(env, {
      HOME: this.home,
      VANTREL_FAKE_DIR: this.fakes.dir,
      VANTREL_WORKSTATION_ROOT: this.projectRoot,
      // Leak reports of the toolkit's libraries would change the exit status.
      ASAN_OPTIONS: "detect_leaks=0",
      // The private bus has no accessibility bus to offer.
      NO_AT_BRIDGE: "1",
    });
    for (const [name, value] of Object.entries(extra)) {
      if (value === undefined) delete env[name];
      else env[name] = value;
    }
    return env;
  }

  prepare({ env = {}, program = this.program } = {}) {
    const dir = join(this.root, `run-${this.runs.length + 1}`);
    const run = new ProgramRun({ program, dir, env: this.environment(env) });
    this.runs.push(run);
    return run;
  }

  // Starts the program without WebDriver (for start-up and tray checks).
  launch(options) {
    return this.prepare(options).start();
  }

  // Starts the program through WebDriver: {run, session}.
  async open(options) {
    const run = this.prepare(options);
    const session = await this.driver.newSession(run.binary);
    this.sessions.push({ run, session });
    await run.waitForPid();
    return { run, session };
  }

  // The page as WebDriver renders it, kept as an artefact. When WebDriver
  // cannot take one, the program's window as it is on the screen.
  async screenshot(session, name) {
    const path = join(this.artifacts, `${name}.png`);
    try {
      const png = await session.screenshot(5000);
      writeFileSync(path, png);
      return { png, path };
    } catch {
      return this.windowScreenshot(WINDOW_TITLE, name);
    }
  }

  // The window titled `title` as it is on the screen, kept as an artefact.
  async windowScreenshot(title, name) {
    const path = join(this.artifacts, `${name}.png`);
    await windowScreenshot(title, path);
    return { png: readFileSync(path), path };
  }

  // Ends every session and program and removes the file's world; never fails,
  // so a failed test cannot leave the driver running.
  async stop() {
    for (const { run, session } of this.sessions) {
      if (run.alive()) await session.end();
    }
    for (const run of this.runs) await run.stop();
    await this.driver?.stop().catch(() => {});
    rmSync(this.root, { recursive: true, force: true });
  }
}

export { pngSize } from "./png.mjs";
