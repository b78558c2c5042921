import { describe, expect, it } from "vitest";
import { keepsSpaces } from "../../../src/views/chat/streamed-text";

describe("white space a turn's text must keep", () => {
  it.each([
    ["words with single spaces", "Ein Satz. Noch einer.", false],
    ["lines with single spaces", "erste Zeile\nzweite Zeile\n\nneuer Absatz\n", false],
    ["a space before a line feed (it hangs out of sight)", "Ende \nweiter", false],
    ["no text", "", false],
    ["two spaces in a row", "a  b", true],
    ["an indented line", "Liste:\n  - eins", true],
    ["a space at the start", " vorne", true],
    ["a tab", "a\tb", true],
    ["a carriage return", "a\r\nb", true],
    ["a form feed", "a\fb", true],
  ])("%s", (_name, text, kept) => {
    expect(keepsSpaces(text)).toBe(kept);
  });
});
