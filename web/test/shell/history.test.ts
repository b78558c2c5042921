import { describe, expect, it } from "vitest";
import type { SystemMetrics } from "../../src/api";
import { ResourceHistory } from "../../src/shell/history";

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
