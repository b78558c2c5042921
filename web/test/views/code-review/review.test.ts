import { describe, expect, it } from "vitest";
import { notesWith, reviewSaveName, reviewSourceName, savableText } from "../../../src/views/code-review/review";

describe("the code review's names", () => {
  it.each([
    ["src/lib/util.py", null, "src/lib/util.py"],
    ["", "docs/readme.md", "docs/readme.md"],
    ["", null, "workspace-snippet"],
  ])("names the source of file %j, attached %j, as %j", (chosen, attached, expected) => {
    expect(reviewSourceName(chosen, attached)).toBe(expected);
  });

  it.each([
    ["src/lib/util.py", "util.py"],
    ["  main.ts  ", "main.ts"],
    ["src/lib/", "lib"],
    ["", "reviewed-code.txt"],
    ["   ", "reviewed-code.txt"],
    ["/ /", "reviewed-code.txt"],
    ["///", "reviewed-code.txt"],
  ])("suggests for %j the file name %j", (chosen, expected) => {
    expect(reviewSaveName(chosen)).toBe(expected);
  });
});

describe("the saved text", () => {
  it.each([
    ["  x  ", "x\n"],
    ["\n\nfn main() {}\n\n", "fn main() {}\n"],
    ["a\n  b", "a\n  b\n"],
  ])("writes %j as %j", (shown, expected) => {
    expect(savableText(shown)).toBe(expected);
  });

  it.each(["", "  \n ", "Noch kein Ergebnis vorhanden.", " Kein Ergebnis vorhanden. \n"])(
    "finds no result in %j",
    (shown) => {
      expect(savableText(shown)).toBeNull();
    },
  );

  it("adds a line after a blank line, trimmed at both ends", () => {
    expect(notesWith("Alles gut.\n", "Gespeichert unter: /tmp/a.py")).toBe(
      "Alles gut.\n\n\nGespeichert unter: /tmp/a.py",
    );
    expect(notesWith("", "Gespeichert unter: /tmp/a.py")).toBe("Gespeichert unter: /tmp/a.py");
  });
});
