import { describe, expect, it } from "vitest";
import {
  API_PORT_KEY,
  baseAddress,
  encodeSegment,
  fillPath,
  readApiPort,
  storeApiPort,
  type PortStorage,
} from "../../src/api/address";
import { MessageFailure } from "../../src/api/failure";
import { outcome } from "./helpers";

function memoryStorage(initial?: string): PortStorage & { values: Map<string, string> } {
  const values = new Map<string, string>();
  if (initial !== undefined) values.set(API_PORT_KEY, initial);
  return {
    values,
    getItem: (key) => values.get(key) ?? null,
    setItem: (key, value) => void values.set(key, value),
  };
}

const throwingStorage: PortStorage = {
  getItem: () => {
    throw new Error("SecurityError");
  },
  setItem: () => {
    throw new Error("QuotaExceededError");
  },
};

describe("reading the stored port", () => {
  it.each([
    ["8091abc", 8091],
    ["  \t8092", 8092],
    ["+8093", 8093],
    ["0008094", 8094],
    ["8095.7", 8095],
    ["-1", -1],
    ["70000", 70000],
    ["abc", 8090],
    ["", 8090],
    ["- 5", 8090],
  ])("%j gives %d", (stored, port) => {
    expect(readApiPort(memoryStorage(stored))).toBe(port);
  });

  it("falls back to 8090 without a key or without storage", () => {
    expect(readApiPort(memoryStorage())).toBe(8090);
    expect(readApiPort(null)).toBe(8090);
    expect(readApiPort(throwingStorage)).toBe(8090);
  });
});

describe("storing the port", () => {
  const OUT_OF_RANGE = "Der API-Port muss zwischen 1 und 65535 liegen.";

  it.each([0, 65536, 8090.5, -1, Number.NaN])("refuses %d and leaves the stored text", (port) => {
    const storage = memoryStorage("8091");
    expect(outcome(() => storeApiPort(storage, port))).toBe(OUT_OF_RANGE);
    expect(storage.values.get(API_PORT_KEY)).toBe("8091");
  });

  it.each([
    [1, "1"],
    [65535, "65535"],
  ])("writes %d as %j", (port, text) => {
    const storage = memoryStorage();
    storeApiPort(storage, port);
    expect(storage.values.get(API_PORT_KEY)).toBe(text);
  });

  it("does nothing without usable storage", () => {
    expect(() => storeApiPort(null, 8091)).not.toThrow();
    expect(() => storeApiPort(throwingStorage, 8091)).not.toThrow();
  });
});

describe("the address", () => {
  it.each([
    [8090, "http://127.0.0.1:8090"],
    [0, "http://127.0.0.1:0"],
    [65535, "http://127.0.0.1:65535"],
  ])("port %d gives %s", (port, address) => {
    expect(baseAddress(port)).toBe(address);
  });

  it.each([-1, 65536, 70000, 1e21])("port %d gives no address", (port) => {
    expect(() => baseAddress(port)).toThrow(MessageFailure);
  });

  it.each([
    ["a b/c", "a%20b%2Fc"],
    ["AZaz09-_.!~*'()", "AZaz09-_.!~*'()"],
    ["?#%&=+:@", "%3F%23%25%26%3D%2B%3A%40"],
    ["ä€", "%C3%A4%E2%82%AC"],
    ["😀", "%F0%9F%98%80"],
    ["...", "..."],
    [".a", ".a"],
  ])("encodes %j as %s", (value, encoded) => {
    expect(encodeSegment(value)).toBe(encoded);
  });

  it.each(["", ".", "..", "\ud800", "a\udc00b"])("refuses the segment %j with a message failure", (value) => {
    expect(outcome(() => encodeSegment(value))).toBe("Ungueltiger Name fuer die API-Adresse.");
  });

  it("fills every placeholder of a path", () => {
    expect(fillPath("/plugins/{plugin}/x/{name}", { plugin: "a b", name: "c" })).toBe("/plugins/a%20b/x/c");
  });
});
