import { describe, expect, it } from "vitest";
import { acceptModelInstallResult } from "../../../src/api/records/models";
import { ACCEPTED, outcome } from "../helpers";

type Case = [name: string, run: () => unknown, expected: string];

describe("model installation", () => {
  const BAD = "Die API hat ungültige Modellinstallationsdaten geliefert.";
  const digest = "0123456789abcdef".repeat(4);
  const result = (overrides: Record<string, unknown> = {}) => ({
    name: "m",
    sha256: digest,
    size_bytes: 1,
    updated: false,
    restart_required: true,
    ...overrides,
  });
  const cases: Case[] = [
    ["a result", () => acceptModelInstallResult(result()), ACCEPTED],
    ["an upper-case digest", () => acceptModelInstallResult(result({ sha256: digest.toUpperCase() })), BAD],
    ["a digest of 63 characters", () => acceptModelInstallResult(result({ sha256: digest.slice(1) })), BAD],
    ["a digest of 65 characters", () => acceptModelInstallResult(result({ sha256: `${digest}0` })), BAD],
    ["a size of 0", () => acceptModelInstallResult(result({ size_bytes: 0 })), BAD],
    ["a size of 1.5", () => acceptModelInstallResult(result({ size_bytes: 1.5 })), BAD],
  ];
  it.each(cases)("%s", (_, run, expected) => expect(outcome(run)).toBe(expected));
});
