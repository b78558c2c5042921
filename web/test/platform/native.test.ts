import { readFileSync, readdirSync } from "node:fs";
import { join, relative } from "node:path";
import { describe, expect, it } from "vitest";
import { NativeCommand, NativeEvent } from "../../src/platform/native";

const WEB_SRC = join(__dirname, "../../src");
const NATIVE_SRC = join(__dirname, "../../../src");
const CONTRACT = "platform/native.ts";

function filesUnder(folder: string, ending: RegExp): string[] {
  return readdirSync(folder, { recursive: true, encoding: "utf8" })
    .filter((name) => ending.test(name))
    .map((name) => join(folder, name));
}

const names = [...Object.values(NativeCommand), ...Object.values(NativeEvent)];

describe("the native contract", () => {
  it("names only commands and events the native side defines", () => {
    const native = filesUnder(NATIVE_SRC, /\.(cpp|h)$/)
      .map((file) => readFileSync(file, "utf8"))
      .join("\n");
    expect(names.filter((name) => !native.includes(`"${name}"`))).toEqual([]);
  });

  it("is the only place of the page that names them", () => {
    const elsewhere = filesUnder(WEB_SRC, /\.ts$/)
      .filter((file) => relative(WEB_SRC, file) !== CONTRACT)
      .flatMap((file) => {
        const text = readFileSync(file, "utf8");
        return names
          .filter((name) => new RegExp(`["'\`]${name}["'\`]`).test(text))
          .map((name) => `${relative(WEB_SRC, file)}: ${name}`);
      });
    expect(elsewhere).toEqual([]);
  });
});
