/**
 * Number formats of the status surfaces: one decimal with a full stop for
 * percentages and memory sizes, the German locale for the token total; and
 * how they write whether a service runs.
 */

const BYTES_PER_GIB = 1024 ** 3;

/**
 * The exact value rounded to the nearest tenth, written with a full stop and
 * no grouping. `toFixed` rounds the stored binary value, and an exact half
 * (0.25) away from zero, as the displays need.
 */
export function oneDecimal(value: number): string {
  return value.toFixed(1);
}

export function formatPercent(value: number | null): string {
  return value === null ? "n/a" : `${oneDecimal(value)}%`;
}

export function formatGiB(bytes: number | null): string {
  return bytes === null ? "nicht verfügbar" : `${oneDecimal(bytes / BYTES_PER_GIB)} GiB`;
}

export function formatMemoryPair(used: number, total: number): string {
  return total <= 0 ? "n/a" : `${formatGiB(used)} / ${formatGiB(total)}`;
}

const germanNumber = new Intl.NumberFormat("de-DE", { maximumFractionDigits: 3 });

/** The status bar's token total: groups of three with full stops, at most three decimals. */
export function formatTokenTotal(total: number): string {
  return germanNumber.format(total);
}

/** A service's state as the status surfaces write it; unknown counts as not running. */
export function okOrFail(running: boolean | undefined): string {
  return running ? "OK" : "Fail";
}
