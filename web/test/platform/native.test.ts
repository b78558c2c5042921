import { describe, expect, it } from "vitest";
import { NativeCommand, NativeEvent } from "../../src/platform/native";

// The sources as text, keyed by their path from this folder.
const pageSources = import.meta.glob<string>(["../../src/**/*.ts", "!../../src/platform/native.ts"], {
  query: "?raw",
  import: "default",
  eager: true,
});
const nativeSources = import.meta.glob<string>("../../../src/**/*.{cpp,h}", {
  query: "?raw",
  import: "default",
  eager: true,
});

const names = [...Object.values(NativeCommand), ...Object.values(NativeEvent)];

describe("the native contract", () => {
  it("names only commands and events the native side defines", () => {
    const native = Object.values(nativeSources).join("\n");
    expect(native.length).toBeGreaterThan(0);
    expect(names.filter((name) => !native.includes(`"${name}"`))).toEqual([]);
  });

  it("is the only place of the page that names them", () => {
    const elsewhere = Object.entries(pageSources).flatMap(([path, text]) =>
      names.filter((name) => new RegExp(`["'\`]${name}["'\`]`).test(text)).map((name) => `${path}: ${name}`),
    );
    expect(Object.keys(pageSources).length).toBeGreaterThan(0);
    expect(elsewhere).toEqual([]);
  });
});
