/**
 * The two ways an operation of the page can fail.
 *
 * A message failure carries a German text meant for display: the page's own
 * checks, an error answer of the local API, a refused record, the JSON reader
 * and the address builder raise it. A transport failure is the plain text that
 * the command bridge or the HTTP bridge rejected with; no view shows that text.
 */
export class MessageFailure extends Error {
  constructor(message: string) {
    super(message);
    this.name = "MessageFailure";
  }
}

/** The bridge's own rejection text. */
export type TransportFailure = string;

export function isMessageFailure(error: unknown): error is MessageFailure {
  return error instanceof MessageFailure;
}

/**
 * The text a handler shows for a failure: the message of a message failure,
 * the handler's own fallback for anything else. Views decide on the kind here,
 * never on the text.
 */
export function failureMessage(error: unknown, fallback: string): string {
  return isMessageFailure(error) ? error.message : fallback;
}
