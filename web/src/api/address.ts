/**
 * The base address of the local API and the stored port it is built from.
 * The port is read once when the page loads; storing a new one takes effect
 * only with the next load.
 */
import { readStored, writeStored, type TextStorage } from "../platform/storage";
import { MessageFailure } from "./failure";

export const API_PORT_KEY = "vantrel-workstation.api-port";
export const DEFAULT_API_PORT = 8090;

/** The part of browser storage the client uses; absent when storage is not available. */
export type PortStorage = TextStorage;

/**
 * The stored port: leading white space skipped, an optional sign and the
 * longest run of digits read, the rest ignored. No range test here: an
 * out-of-range port makes every address fail later instead.
 */
export function readApiPort(storage: PortStorage | null): number {
  const stored = readStored(API_PORT_KEY, storage);
  if (stored === null) return DEFAULT_API_PORT;
  const port = Number.parseInt(stored, 10);
  return Number.isNaN(port) ? DEFAULT_API_PORT : port;
}

/** Writes the port for the next page load; the running page keeps its address. */
export function storeApiPort(storage: PortStorage | null, port: number): void {
  if (!Number.isInteger(port) || port < 1 || port > 65535) {
    throw new MessageFailure("Der API-Port muss zwischen 1 und 65535 liegen.");
  }
  writeStored(API_PORT_KEY, String(port), storage);
}

const INVALID_PORT = "Der gespeicherte API-Port ergibt keine gueltige Adresse.";
const INVALID_SEGMENT = "Ungueltiger Name fuer die API-Adresse.";

/** "http://127.0.0.1:" and the port, or a message failure when the port can make no address. */
export function baseAddress(port: number): string {
  if (!Number.isInteger(port) || port < 0 || port > 65535) throw new MessageFailure(INVALID_PORT);
  return `http://127.0.0.1:${port}`;
}

/**
 * One path placeholder, percent-encoded as a URI component. An empty value,
 * "." or ".." would vanish from the path once the address is normalised (a
 * model named ".." would unload through "/models/unload"), and a lone
 * surrogate cannot be encoded: all of them are refused before anything is sent.
 */
export function encodeSegment(value: string): string {
  if (value === "" || value === "." || value === "..") throw new MessageFailure(INVALID_SEGMENT);
  try {
    return encodeURIComponent(value);
  } catch {
    throw new MessageFailure(INVALID_SEGMENT);
  }
}

/** A path template such as "/agents/{name}/revoke" with its placeholders filled. */
export function fillPath(template: string, values: Readonly<Record<string, string>> = {}): string {
  return template.replace(/\{(\w+)\}/g, (_, name: string) => {
    const value = values[name];
    if (value === undefined) throw new Error(`missing path value ${name}`);
    return encodeSegment(value);
  });
}
