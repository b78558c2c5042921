// Control and logs of the fake system programs (fakes/fake-program). The
// program under test finds them through VANTREL_FAKE_DIR in its environment.
import { mkdirSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";

export const HELPER = "/usr/local/libexec/vantrel-service-helper";

export class Fakes {
  constructor(dir) {
    this.dir = dir;
    this.sequence = 0;
    mkdirSync(join(dir, "calls"), { recursive: true });
    mkdirSync(join(dir, "rules"), { recursive: true });
  }

  // How `program` answers calls whose arguments, joined by blanks, match the
  // shell pattern `pattern`. The newest matching rule wins; without one a fake
  // exits 0 and prints nothing. Returns a function that removes the rule.
  answer(program, pattern, { status = 0, stdout = "", stderr = "" } = {}) {
    this.sequence += 1;
    const rule = join(this.dir, "rules", program, String(this.sequence).padStart(6, "0"));
    mkdirSync(rule, { recursive: true });
    writeFileSync(join(rule, "stdout"), stdout);
    writeFileSync(join(rule, "stderr"), stderr);
    writeFileSync(join(rule, "status"), String(status));
    // Written last: the fake skips a rule that is still being written.
    writeFileSync(join(rule, "pattern"), pattern);
    return () => rmSync(rule, { recursive: true, force: true });
  }

  clearRules() {
    rmSync(join(this.dir, "rules"), { recursive: true, force: true });
    mkdirSync(join(this.dir, "rules"), { recursive: true });
  }

  // Every recorded call in order: {program, cwd, args}.
  calls(program) {
    const names = readdirSync(join(this.dir, "calls")).sort();
    const calls = [];
    for (const name of names) {
      const fields = readFileSync(join(this.dir, "calls", name), "utf8").split("\0");
      if (fields.length < 3) continue; // still being written
      fields.pop();
      const [who, cwd, ...args] = fields;
      if (program === undefined || who === program) calls.push({ program: who, cwd, args });
    }
    return calls;
  }

  // Only the records go, one by one: a fake the program started earlier may
  // add one at any moment, and it needs the folder to be there.
  clearCalls() {
    const calls = join(this.dir, "calls");
    for (const name of readdirSync(calls)) rmSync(join(calls, name), { force: true });
  }
}
