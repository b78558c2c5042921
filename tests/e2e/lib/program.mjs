// Starting the program under test. Every start goes through a generated
// wrapper script: WebKitWebDriver starts the browser binary with an
// environment of its own, and only a wrapper can give the program ours and
// record its output and exit status for the test.
import { spawn } from "node:child_process";
import { mkdirSync, readFileSync, writeFileSync, existsSync } from "node:fs";
import { join } from "node:path";
import { waitFor } from "./poll.mjs";

const quote = (text) => `'${String(text).replaceAll("'", "'\\''")}'`;

function wrapperScript({ program, dir, env, cwd }) {
  const assignments = Object.entries(env).map(([name, value]) => {
    if (!/^[A-Za-z_][A-Za-z0-9_]*$/.test(name)) throw new Error(`bad variable name ${name}`);
    return quote(`${name}=${value}`);
  });
  const file = (name) => quote(join(dir, name));
  return [
    "#!/bin/bash",
    `cd ${quote(cwd)} || exit 111`,
    // Exactly the test's environment, plus the inspector address WebKitWebDriver hands over.
    "inspector=()",
    '[[ -z ${WEBKIT_INSPECTOR_SERVER:-} ]] || inspector=("WEBKIT_INSPECTOR_SERVER=$WEBKIT_INSPECTOR_SERVER")',
    `env -i ${assignments.join(" ")} "\${inspector[@]}" ${quote(program)} "$@" >${file("stdout")} 2>${file("stderr")} </dev/null &`,
    "child=$!",
    `echo "$$" >${file("wrapper")}`,
    `echo "$child" >${file("pid")}`,
    `trap 'kill -TERM "$child" 2>/dev/null' TERM INT HUP`,
    // wait returns early when a trapped signal arrives; wait again until the child is gone.
    'while :; do wait "$child"; status=$?; kill -0 "$child" 2>/dev/null || break; done',
    `echo "$status" >${file("status.part")} && mv ${file("status.part")} ${file("status")}`,
    'exit "$status"',
    "",
  ].join("\n");
}

// Whether a process has ended; a zombie has (the reaper may be slow).
export function processGone(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
    return stat[stat.lastIndexOf(")") + 2] === "Z";
  } catch {
    return true;
  }
}

export class ProgramRun {
  constructor({ program, dir, env, cwd = dir }) {
    this.dir = dir;
    mkdirSync(dir, { recursive: true });
    this.binary = join(dir, "launch.sh");
    writeFileSync(this.binary, wrapperScript({ program, dir, env, cwd }), { mode: 0o755 });
    this.child = null;
  }

  // Starts the program directly, without WebDriver.
  start() {
    this.child = spawn(this.binary, [], { stdio: "ignore" });
    return this;
  }

  read(name) {
    const path = join(this.dir, name);
    return existsSync(path) ? readFileSync(path, "utf8") : "";
  }

  stdout() {
    return this.read("stdout");
  }

  stderr() {
    return this.read("stderr");
  }

  pid() {
    const text = this.read("pid").trim();
    return text ? Number(text) : null;
  }

  waitForPid(timeout = 30000) {
    return waitFor("the program to start", () => this.pid(), { timeout });
  }

  // The exit status, or null while the program runs (or was never started).
  status() {
    const text = this.read("status").trim();
    return text ? Number(text) : null;
  }

  // True from the start of the program until it has ended. An end counts
  // once the wrapper recorded the status, or once wrapper and program are
  // both gone (WebKitWebDriver kills the wrapper when a session ends).
  alive() {
    const pid = this.pid();
    if (pid === null || this.status() !== null) return false;
    const wrapper = Number(this.read("wrapper").trim());
    return !(processGone(pid) && processGone(wrapper));
  }

  // The exit status; null when the program ended without the wrapper seeing it.
  async waitForExit(timeout = 30000) {
    await this.waitForPid(timeout);
    await waitFor("the program to exit", () => !this.alive(), { timeout });
    return this.status();
  }

  // Ends the program if it still runs; never fails.
  async stop() {
    const pid = this.pid();
    if (pid === null || !this.alive()) return;
    try {
      process.kill(pid, "SIGTERM");
      await this.waitForExit(5000);
    } catch {
      try {
        process.kill(pid, "SIGKILL");
      } catch {
        /* already gone */
      }
    }
  }
}
