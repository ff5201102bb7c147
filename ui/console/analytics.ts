// The analytics page's arithmetic: an online user's session length, and the heights and widths of
// the daily and per-country bars.

/** "59m", or "2h 5m" once the session has lasted an hour. */
export function sessionDuration(seconds: number): string {
  const total = Number.isFinite(seconds) && seconds > 0 ? seconds : 0;
  const hours = Math.floor(total / 3600);
  const minutes = Math.floor((total - hours * 3600) / 60);
  return hours > 0 ? `${hours}h ${minutes}m` : `${minutes}m`;
}

export const DAILY_CHART_HEIGHT = 140;
export const DAILY_BAR_MAX = 120;
export const DAILY_BAR_MIN = 2;

/** The largest count of a list, but at least 1, so an all-zero list divides safely. */
export function largest(counts: readonly number[]): number {
  return Math.max(1, ...counts);
}

/** Each day's bar height in pixels: its share of the tallest bar, never under 2 pixels. */
export function dailyBarHeights(counts: readonly number[]): number[] {
  const top = largest(counts);
  return counts.map((n) => Math.max(DAILY_BAR_MIN, (DAILY_BAR_MAX * n) / top));
}

/** Each country's bar width as a percentage of its row. */
export function countryBarWidths(counts: readonly number[]): number[] {
  const top = largest(counts);
  return counts.map((n) => (100 * n) / top);
}
