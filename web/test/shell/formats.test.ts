import { describe, expect, it } from "vitest";
import { formatGiB, formatMemoryPair, formatPercent, formatTokenTotal, oneDecimal } from "../../src/shell/formats";

describe("number formats", () => {
  it("writes one decimal with a full stop, halves away from zero", () => {
    const cases: [number, string][] = [
      [12.5, "12.5"],
      [1043, "1043.0"],
      [0.25, "0.3"],
      [-0.25, "-0.3"],
      [0.35, "0.3"], // stored just below 0.35
      [120, "120.0"],
      [-5, "-5.0"],
      [12345678.96, "12345679.0"],
    ];
    for (const [value, text] of cases) expect(oneDecimal(value), String(value)).toBe(text);
  });

  it("formats percentages, sizes and memory pairs with their none forms", () => {
    expect(formatPercent(null)).toBe("n/a");
    expect(formatPercent(43.14)).toBe("43.1%");
    expect(formatGiB(17179869184)).toBe("16.0 GiB");
    expect(formatGiB(null)).toBe("nicht verfügbar");
    expect(formatGiB(0)).toBe("0.0 GiB");
    expect(formatMemoryPair(7194070221, 16750372454)).toBe("6.7 GiB / 15.6 GiB");
    expect(formatMemoryPair(0, 0)).toBe("n/a");
    expect(formatMemoryPair(5, -1)).toBe("n/a");
  });

  it("groups the token total for the German locale", () => {
    expect(formatTokenTotal(1234567)).toBe("1.234.567");
    expect(formatTokenTotal(0)).toBe("0");
    expect(formatTokenTotal(999)).toBe("999");
    expect(formatTokenTotal(1234.56789)).toBe("1.234,568");
  });
});
