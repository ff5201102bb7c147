// How the positions screen writes its numbers and times: account figures with two decimals and
// grouped digits, prices with four decimals, profits with a sign ("+" from 0 up), and times as
// month, day, hour and minute on a 24-hour clock in local time.
import { formatFixed } from "../shell/format";
import { round2 } from "../trading/sizing";

const DASH = "—";

export function figure(value: number | null | undefined): string {
  return value === null || value === undefined || !Number.isFinite(value) ? DASH : formatFixed(value, 2);
}

export function priceText(value: number | null | undefined): string {
  return value === null || value === undefined || !Number.isFinite(value) ? DASH : formatFixed(value, 4);
}

/** "+1.50", "-0.75", "+0.00" (an amount that rounds to zero is never negative). */
export function signedProfit(value: number): string {
  const cents = round2(Number.isFinite(value) ? value : 0);
  return `${cents >= 0 ? "+" : "-"}${formatFixed(Math.abs(cents), 2)}`;
}

const two = (n: number): string => String(n).padStart(2, "0");

/** "12-16 14:05". */
export function shortTime(ms: number): string {
  const d = new Date(ms);
  return `${two(d.getMonth() + 1)}-${two(d.getDate())} ${two(d.getHours())}:${two(d.getMinutes())}`;
}

export function toneOfProfit(value: number): "good" | "bad" {
  return round2(value) >= 0 ? "good" : "bad";
}
