// Waiting for a condition with a time limit instead of sleeping a fixed time.

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Calls `probe` until it returns something other than undefined, null or false
// and returns that; errors thrown by `probe` count as "not yet". On time-out
// the error names what was awaited and the last value or error seen. The
// default limit leaves room for a machine under heavy load.
export async function waitFor(what, probe, { timeout = 20000, interval = 50 } = {}) {
  const deadline = Date.now() + timeout;
  let last;
  for (;;) {
    try {
      const value = await probe();
      if (value !== undefined && value !== null && value !== false) return value;
      last = value;
    } catch (error) {
      last = error;
    }
    if (Date.now() >= deadline) {
      const seen = last instanceof Error ? last.message : JSON.stringify(last);
      throw new Error(`timed out after ${timeout} ms waiting for ${what} (last: ${seen})`);
    }
    await sleep(interval);
  }
}
