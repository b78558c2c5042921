import { describe, expect, it } from "vitest";
import {
  acceptTerminalResult,
  acceptWorkspaceFile,
  acceptWorkspaceIndex,
  acceptWorkspaceListing,
} from "../../../src/api/records/workspace";
import { ACCEPTED, outcome, without } from "../helpers";

type Case = [name: string, run: () => unknown, expected: string];

describe("workspace and terminal", () => {
  const BAD_LISTING = "Die API hat ungültige Projektdaten geliefert.";
  const BAD_FILE = "Die API hat ungültige Dateidaten geliefert.";
  const BAD_INDEX = "Die API hat ungültige Projektindexdaten geliefert.";
  const NOT_TERMINAL = "Ungültige Terminalantwort.";
  const INCOMPLETE = "Unvollständige Terminalantwort.";
  const terminal = (overrides: Record<string, unknown> = {}) => ({
    command: ["ls", "-l"],
    working_directory: "/p",
    return_code: 0,
    output: "",
    truncated: false,
    ...overrides,
  });
  const cases: Case[] = [
    ["a listing", () => acceptWorkspaceListing({ root: "/p", files: [{ path: "a", size_bytes: 1.5 }] }), ACCEPTED],
    [
      "a file entry without path",
      () => acceptWorkspaceListing({ root: "/p", files: [{ size_bytes: 1 }] }),
      BAD_LISTING,
    ],
    ["a file", () => acceptWorkspaceFile({ path: "a", content: "x", truncated: true }), ACCEPTED],
    [
      "a file with a text truncated flag",
      () => acceptWorkspaceFile({ path: "a", content: "x", truncated: "no" }),
      BAD_FILE,
    ],
    ["a document_count of 0", () => acceptWorkspaceIndex({ root: "/p", document_count: 0 }), ACCEPTED],
    ["a document_count of -1", () => acceptWorkspaceIndex({ root: "/p", document_count: -1 }), BAD_INDEX],
    ["a document_count of 1.5", () => acceptWorkspaceIndex({ root: "/p", document_count: 1.5 }), BAD_INDEX],
    [
      "a terminal result with a return_code of 1.5",
      () => acceptTerminalResult(terminal({ return_code: 1.5 })),
      ACCEPTED,
    ],
    ["a terminal answer of null", () => acceptTerminalResult(null), NOT_TERMINAL],
    ["a terminal answer that is a text", () => acceptTerminalResult("ok"), NOT_TERMINAL],
    ["a terminal answer that is a number", () => acceptTerminalResult(0), NOT_TERMINAL],
    ["a terminal answer that is an array", () => acceptTerminalResult([terminal()]), INCOMPLETE],
    ["a terminal result without truncated", () => acceptTerminalResult(without(terminal(), "truncated")), INCOMPLETE],
    ["a command given as one text", () => acceptTerminalResult(terminal({ command: "ls -l" })), INCOMPLETE],
  ];
  it.each(cases)("%s", (_, run, expected) => expect(outcome(run)).toBe(expected));
});
