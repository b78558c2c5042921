// The web processes of a program run, found through /proc, so that tests can
// end them the way a crash would.
import { readdirSync, readFileSync } from "node:fs";

// The web processes started for the program `root` (WebKit may start them
// through a sandbox, so every descendant counts).
export function webProcesses(root) {
  const parents = new Map();
  const names = new Map();
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      const close = stat.lastIndexOf(")");
      names.set(Number(entry), stat.slice(stat.indexOf("(") + 1, close));
      parents.set(Number(entry), Number(stat.slice(close + 2).split(" ")[1]));
    } catch {
      /* gone meanwhile */
    }
  }
  const descends = (pid) => {
    for (let p = parents.get(pid); p !== undefined && p > 1; p = parents.get(p)) if (p === root) return true;
    return false;
  };
  return [...names].filter(([pid, name]) => name.startsWith("WebKitWebProces") && descends(pid)).map(([pid]) => pid);
}

// Kills every web process of the program `root`; the number killed.
export function killWebProcesses(root) {
  const pids = webProcesses(root);
  for (const pid of pids) process.kill(pid, "SIGKILL");
  return pids.length;
}
