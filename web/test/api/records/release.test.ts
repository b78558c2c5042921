import { describe, expect, it } from "vitest";
import { acceptReleaseUpdateResult } from "../../../src/api/records/release";
import { ACCEPTED, outcome, without } from "../helpers";

type Case = [name: string, run: () => unknown, expected: string];

describe("release update", () => {
  const release = (overrides: Record<string, unknown> = {}) => ({
    repository: "r",
    branch: "main",
    commit: "abc",
    upstream: null,
    ahead: null,
    behind: 2,
    dirty: false,
    script: "s",
    build_log: "",
    rpm_path: null,
    installed: false,
    install_command: null,
    ...overrides,
  });
  const cases: Case[] = [
    ["a release result", () => acceptReleaseUpdateResult(release()), ACCEPTED],
    [
      "a release result without upstream",
      () => acceptReleaseUpdateResult(without(release(), "upstream")),
      "Ungültiges Release-Update-Ergebnis.",
    ],
    [
      "a release result with a text behind",
      () => acceptReleaseUpdateResult(release({ behind: "2" })),
      "Ungültiges Release-Update-Ergebnis.",
    ],
  ];
  it.each(cases)("%s", (_, run, expected) => expect(outcome(run)).toBe(expected));
});
