import { describe, expect, it } from "vitest";
import { sparklinePoints } from "../../src/inspector/sparkline";

describe("sparklinePoints", () => {
  it("draws the kept values at the positions of the whole list", () => {
    const cases: [(number | null)[], string][] = [
      [[0, null, 100], "0.0,44.0 240.0,0.0"],
      [[50, 25], "0.0,22.0 240.0,33.0"],
      [[120, -5], "0.0,0.0 240.0,44.0"],
      [[10, 20, 30], "0.0,39.6 120.0,35.2 240.0,30.8"],
      [[null, 40, null, 60], "80.0,26.4 240.0,17.6"],
    ];
    for (const [values, points] of cases) expect(sparklinePoints(values, 240, 44), JSON.stringify(values)).toBe(points);
  });

  it("draws nothing with fewer than two kept values", () => {
    for (const values of [[], [50], [null, 50, null], Array<null>(30).fill(null)]) {
      expect(sparklinePoints(values, 240, 44), JSON.stringify(values)).toBe("");
    }
  });
});
