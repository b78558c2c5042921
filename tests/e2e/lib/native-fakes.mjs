// Fakes that stay running, and a look at a process's children: for checking
// that the program answers without waiting for a program it starts and
// leaves nothing unreaped behind.
import { constants, closeSync, openSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { execFileSync } from "node:child_process";
import { join } from "node:path";
import { sleep } from "./poll.mjs";

// Makes every run of `program` whose arguments match `pattern` block until
// released: the rule's standard output is a named pipe that the fake reads
// from. release() waits up to `timeout` ms for a run to be blocked there,
// answers whether one was, and lets it (and every later run) finish at once.
export function holdRuns(fakes, program, pattern) {
  fakes.answer(program, pattern);
  const rule = join(fakes.dir, "rules", program, String(fakes.sequence).padStart(6, "0"));
  const pipe = join(rule, "stdout");
  rmSync(pipe);
  execFileSync("mkfifo", [pipe]);
  return {
    async release(timeout = 5000) {
      const deadline = Date.now() + timeout;
      let writer = null;
      while (writer === null) {
        try {
          // Opening without blocking succeeds only while a reader has it open.
          writer = openSync(pipe, constants.O_WRONLY | constants.O_NONBLOCK);
        } catch (error) {
          if (error.code !== "ENXIO") throw error;
          if (Date.now() >= deadline) break;
          await sleep(20);
        }
      }
      rmSync(pipe);
      writeFileSync(pipe, "");
      if (writer !== null) closeSync(writer);
      return writer !== null;
    },
  };
}

// The live children of process `pid`: [{pid, state, name}]; state "Z" is a
// child that ended and was not reaped.
export function childrenOf(pid) {
  const children = [];
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      const close = stat.lastIndexOf(")");
      const [state, parent] = stat.slice(close + 2).split(" ");
      if (Number(parent) === pid) {
        children.push({ pid: Number(entry), state, name: stat.slice(stat.indexOf("(") + 1, close) });
      }
    } catch {
      /* gone meanwhile */
    }
  }
  return children;
}
