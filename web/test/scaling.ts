/**
 * How a function's time grows with its input, for checks that outside text
 * costs time in proportion to its length. Only the ratio of two sizes ten
 * times apart is looked at, never a time itself: linear growth gives about
 * 10, square growth about 100.
 */

interface NodeProcess {
  cpuUsage(): { user: number; system: number };
}

/** Present when node runs with --expose-gc, as the page's test runner starts it. */
const collectGarbage = (globalThis as { gc?: () => void }).gc ?? (() => undefined);
const nodeProcess = (globalThis as { process?: NodeProcess }).process;

/**
 * The processor time spent so far, in milliseconds. On a machine with more
 * work than processors a long run is cut into more slices than a short one,
 * so its time on the clock grows faster than its work; its processor time does not.
 */
function processorTime(): number {
  if (nodeProcess === undefined) return performance.now();
  const { user, system } = nodeProcess.cpuUsage();
  return (user + system) / 1000;
}

/** The time of one run, from as many runs as fill a few milliseconds, on a heap just collected. */
function timeOfOneRun(run: () => unknown): number {
  collectGarbage();
  let runs = 0;
  const start = processorTime();
  let elapsed: number;
  do {
    run();
    runs += 1;
    elapsed = processorTime() - start;
  } while (elapsed < 10);
  return elapsed / runs;
}

/** Linear is about 10 and square about 100: anything over 30 is not linear. */
export const LINEAR_GROWTH_LIMIT = 30;

/**
 * How many times longer `run` takes on the input of ten times `size` than on
 * that of `size`. The two are measured in turns, after a run of each to warm
 * up, and the fastest of each is kept: other work on the machine only ever
 * adds time, to a large input (which shares the caches for longer) more than
 * to a small one. Measuring stops once the ratio is within the linear limit.
 */
export function growthOverTenfold<T>(make: (size: number) => T, run: (input: T) => unknown, size: number): number {
  const small = make(size);
  const large = make(size * 10);
  run(small);
  run(large);
  let smallTime = Number.POSITIVE_INFINITY;
  let largeTime = Number.POSITIVE_INFINITY;
  for (let round = 0; round < 10; round += 1) {
    smallTime = Math.min(
      smallTime,
      timeOfOneRun(() => run(small)),
    );
    largeTime = Math.min(
      largeTime,
      timeOfOneRun(() => run(large)),
    );
    if (largeTime / smallTime <= LINEAR_GROWTH_LIMIT) break;
  }
  return largeTime / smallTime;
}

/**
 * The text that repeats `unit` until it is `size` characters long, between
 * `before` and `after`. Joined into one flat string, as text read from an
 * answer is: a string built by concatenation is a tree whose every character
 * read costs more the deeper the tree.
 */
export function repeated(unit: string, size: number, before = "", after = ""): string {
  return [before, ...new Array<string>(Math.ceil(size / unit.length)).fill(unit), after].join("");
}
