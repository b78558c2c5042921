import { describe, expect, it } from "vitest";
import type { SystemMetrics } from "../../src/api";
import { ResourceHistory } from "../../src/shell/history";
import { sparklinePoints } from "../../src/inspector/sparkline";

function metrics(cpu: number | null, gpu: number | null, ram: number): SystemMetrics {
  return {
    cpu_usage_percent: cpu,
    gpu_usage_percent: gpu,
    ram_used_bytes: 1,
    ram_total_bytes: 2,
    ram_usage_percent: ram,
  };
}

describe("ResourceHistory", () => {
  it("refuses a capacity that is not a whole number of at least 2", () => {
    for (const capacity of [1, 0, -3, 2.5, Number.NaN]) {
      expect(() => new ResourceHistory(capacity), String(capacity)).toThrow(
        "Resource history limit must be at least 2.",
      );
    }
    expect(new ResourceHistory(2).capacity).toBe(2);
    expect(new ResourceHistory().capacity).toBe(30);
  });

  it("keeps the newest samples up to its capacity, oldest first, per kind", () => {
    const history = new ResourceHistory(30);
    for (let i = 1; i <= 31; i += 1) history.add(metrics(i, i % 2 === 0 ? null : i * 2, i / 2));
    expect(history.size).toBe(30);
    const cpu = history.values("cpu");
    expect(cpu[0]).toBe(2);
    expect(cpu[29]).toBe(31);
    expect(history.values("gpu").slice(0, 3)).toEqual([null, 6, null]);
    expect(history.values("ram").at(-1)).toBe(15.5);
  });
});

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
