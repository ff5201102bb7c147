// How every console page writes figures: server times in the operator's local time, money as "$"
// and two decimals, amounts with their currency, users without a name as "#id", and the pager's
// arithmetic and line.

export { formatServerTime } from "../shell/format";

const EM_DASH = "—";

function finite(value: number | string | null | undefined): number | null {
  if (value === null || value === undefined || value === "") return null;
  const n = typeof value === "number" ? value : Number(value);
  return Number.isFinite(n) ? n : null;
}

/** "$12.50", and "$-3.00" for a loss: the minus sign stays after the "$". */
export function consoleMoney(amount: number | string | null | undefined): string {
  const n = finite(amount);
  if (n === null) return EM_DASH;
  const text = n.toFixed(2);
  // An amount that rounds to zero is never shown as a loss.
  return `$${text === "-0.00" ? "0.00" : text}`;
}

/** A number with two decimals ("-2.50"), or "—" when missing. */
export function twoDecimals(amount: number | string | null | undefined): string {
  const n = finite(amount);
  if (n === null) return EM_DASH;
  const text = n.toFixed(2);
  return text === "-0.00" ? "0.00" : text;
}

/** "12.00 USD"; the bare number when there is no currency; "—" when the amount is missing. */
export function amountWithCurrency(amount: number | string | null | undefined, currency: string | null | undefined): string {
  const n = twoDecimals(amount);
  if (n === EM_DASH) return EM_DASH;
  return `${n} ${currency ?? ""}`.trim();
}

/** Whether a result is shown in the buy colour (0 or more) rather than the sell colour. */
export function isGain(amount: number | string | null | undefined): boolean {
  const n = finite(amount);
  return n === null || n >= 0;
}

export function userRef(id: number): string {
  return `#${id}`;
}

/** Pages of a list: at least 1, the total divided by the page size raised to a whole number. */
export function pageCount(total: number, perPage: number): number {
  if (!(perPage > 0) || !(total > 0)) return 1;
  return Math.max(1, Math.ceil(total / perPage));
}

/** "Page 2 of 3 · 61 user(s)". */
export function pageLine(page: number, pages: number, total: number, noun: string): string {
  return `Page ${page} of ${pages} · ${total} ${noun}(s)`;
}
