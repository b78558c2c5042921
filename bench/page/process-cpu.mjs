// CPU time of a program and the processes below it (its WebKit web and
// network processes) from /proc: on a loaded machine it moves far less than
// the wall-clock time.
import { readdirSync, readFileSync } from "node:fs";

// Linux counts CPU time in ticks of 10 ms (USER_HZ 100).
export const TICK_MS = 10;

// Every process below `root`, `root` included: pid -> {comm, ticks}, ticks
// being its user and system CPU time so far.
export function processTree(root) {
  const stats = new Map();
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      const comm = stat.slice(stat.indexOf("(") + 1, stat.lastIndexOf(")"));
      stats.set(Number(entry), { comm, ppid: Number(fields[1]), ticks: Number(fields[11]) + Number(fields[12]) });
    } catch {
      /* gone meanwhile */
    }
  }
  const tree = new Map();
  const queue = [root];
  while (queue.length) {
    const pid = queue.shift();
    const stat = stats.get(pid);
    if (stat) tree.set(pid, { comm: stat.comm, ticks: stat.ticks });
    for (const [child, other] of stats) if (other.ppid === pid) queue.push(child);
  }
  return tree;
}

// The CPU time in ms of the whole tree so far.
export function treeCpuMs(root) {
  let ticks = 0;
  for (const { ticks: own } of processTree(root).values()) ticks += own;
  return ticks * TICK_MS;
}
