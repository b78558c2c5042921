/**
 * The points of a resource sparkline: percentages from 0 at the bottom to
 * 100 at the top. A missing value leaves a gap that the line bridges, while
 * every other value keeps the position the whole list gives it.
 */
import { oneDecimal } from "../shell/formats";

export const SPARKLINE_WIDTH = 240;
export const SPARKLINE_HEIGHT = 44;

export function sparklinePoints(
  values: readonly (number | null)[],
  width: number = SPARKLINE_WIDTH,
  height: number = SPARKLINE_HEIGHT,
): string {
  if (values.length < 2) return "";
  const last = values.length - 1;
  const points: string[] = [];
  values.forEach((value, position) => {
    if (value === null) return;
    const clamped = Math.min(100, Math.max(0, value));
    const x = (position / last) * width;
    const y = height - (clamped / 100) * height;
    points.push(`${oneDecimal(x)},${oneDecimal(y)}`);
  });
  return points.length < 2 ? "" : points.join(" ");
}
