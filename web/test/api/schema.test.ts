import { describe, expect, it } from "vitest";
import { MessageFailure } from "../../src/api/failure";
import {
  accept,
  anyOf,
  boolean,
  integer,
  listOf,
  literal,
  nonBlankText,
  nonEmptyText,
  nullable,
  number,
  recordOf,
  refused,
  safeInteger,
  text,
  wholeRecordOf,
  type Schema,
} from "../../src/api/schema";

describe("value kinds", () => {
  const cases: [string, Schema<unknown>, unknown[], unknown[]][] = [
    ["text", text, ["", "a"], [1, null, true, ["a"], {}]],
    ["non-empty text", nonEmptyText, ["a", " "], ["", 1]],
    ["non-blank text", nonBlankText, ["a", " a "], ["", " \t\n\u00a0", null]],
    ["boolean", boolean, [true, false], [0, "true", null]],
    ["number", number, [0, -1.5, 1e300], ["1", null, true]],
    ["integer", integer, [3, JSON.parse("3.0"), -7, 1e300], [1.5, "3", null]],
    ["safe integer", safeInteger, [2 ** 53 - 1, -(2 ** 53 - 1), 0], [2 ** 53, -(2 ** 53), 0.5]],
    ["fixed texts", literal("user", "assistant"), ["user", "assistant"], ["User", "system", ""]],
    ["nullable text", nullable(text), [null, "a"], [undefined, 1]],
    ["list of text", listOf(text), [[], ["a", ""]], [["a", 1], "a", null, {}]],
    ["text or list of integers", anyOf(text, listOf(integer)), ["a", [1, 2], []], [[1.5], ["a", 1], null]],
  ];
  it.each(cases)("%s", (_, schema, good, bad) => {
    for (const value of good) expect(schema.read(value), JSON.stringify(value)).not.toBe(refused);
    for (const value of bad) expect(schema.read(value), JSON.stringify(value)).toBe(refused);
  });
});

describe("records", () => {
  const pair = recordOf({ a: text, b: nullable(number) });

  it.each([
    ["all members", { a: "x", b: 1 }, true],
    ["a member holding null", { a: "x", b: null }, true],
    ["a nullable member absent", { a: "x" }, false],
    ["a member of the wrong kind", { a: 1, b: 1 }, false],
    ["an array", [], false],
    ["null", null, false],
    ["an inherited member only", Object.create({ a: "x", b: 1 }) as object, false],
  ])("%s", (_, value, accepted) => {
    expect(pair.read(value) !== refused).toBe(accepted);
  });

  it("reduces to the listed members but keeps whole records whole", () => {
    expect(pair.read({ a: "x", b: 1, c: 2 })).toEqual({ a: "x", b: 1 });
    expect(wholeRecordOf({ a: text }).read({ a: "x", c: [2] })).toEqual({ a: "x", c: [2] });
  });

  it("raises the record's message, and only a message failure", () => {
    const run = () => accept(pair, {}, "kaputt");
    expect(run).toThrow(MessageFailure);
    expect(run).toThrow(/^kaputt$/);
    expect(accept(pair, { a: "x", b: null }, "kaputt")).toEqual({ a: "x", b: null });
  });
});
