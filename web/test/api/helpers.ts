import { MessageFailure } from "../../src/api/failure";

export const ACCEPTED = "accepted";

/** "accepted", or the message of the message failure that `run` raised. */
export function outcome(run: () => unknown): string {
  try {
    run();
    return ACCEPTED;
  } catch (error) {
    if (error instanceof MessageFailure) return error.message;
    throw error;
  }
}

/** `outcome` of an acceptance that may settle later. */
export async function settledOutcome(run: () => unknown): Promise<string> {
  try {
    await run();
    return ACCEPTED;
  } catch (error) {
    if (error instanceof MessageFailure) return error.message;
    throw error;
  }
}

/** A copy of `record` with `key` removed. */
export function without<T extends object>(record: T, key: string): Record<string, unknown> {
  const copy: Record<string, unknown> = { ...(record as Record<string, unknown>) };
  delete copy[key];
  return copy;
}

/** A copy of `record` with `key` set to `value`. */
export function withMember<T extends object>(record: T, key: string, value: unknown): Record<string, unknown> {
  return { ...record, [key]: value };
}
