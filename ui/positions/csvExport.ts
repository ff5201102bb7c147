// The history tab's lists as CSV files a spreadsheet opens as they are: UTF-8 with a byte order
// mark (so a spreadsheet does not guess another encoding), one header row, times in ISO 8601 UTC,
// amounts as plain numbers with a point and no grouping, the currency in a column of its own, and
// fields quoted as RFC 4180 asks (quotes doubled; fields with quotes, commas or line breaks
// quoted; lines ended by CRLF).
import type { SessionRecord } from "../trading/types";
import type { Deal } from "./deals";
import type { HistoryPeriod } from "./historyPeriod";

export type ExportKind = "sessions" | "orders" | "deals";

const BOM = "\uFEFF";
/** A number already written out (e.g. "-1.50"), put into the file as it is. */
interface NumberText {
  number: string;
}
type Cell = string | number | null | NumberText;

/** One field: numbers as they are, text quoted when it must be, nothing for null. */
export function csvField(value: Cell): string {
  if (value === null) return "";
  if (typeof value === "number") return Number.isFinite(value) ? String(value) : "";
  if (typeof value === "object") return value.number;
  // A text a spreadsheet would run as a formula is kept as text.
  const text = /^[=+\-@\t\r]/.test(value) ? `'${value}` : value;
  return /[",\r\n]/.test(text) ? `"${text.replace(/"/g, '""')}"` : text;
}

export function csvText(header: readonly string[], rows: readonly (readonly Cell[])[]): string {
  return BOM + [header, ...rows].map((row) => row.map(csvField).join(",")).join("\r\n") + "\r\n";
}

/** "2026-12-16T04:33:21Z". */
export function isoUtc(ms: number): string {
  return new Date(ms).toISOString().replace(/\.\d{3}Z$/, "Z");
}

/** Two decimals, never "-0.00", as text so that the exact cents reach the file. */
function amount(value: number): string {
  const text = value.toFixed(2);
  return text === "-0.00" ? "0.00" : text;
}

function price(value: number | null): string | null {
  return value === null ? null : value.toFixed(4);
}

// Amount columns hold only digits, a point and a minus sign, never quoted, so a spreadsheet reads
// a number; the formula guard of text fields must not touch a leading minus.
function numberCell(text: string | null): Cell {
  return text === null ? null : { number: text };
}

export function sessionsCsv(sessions: readonly SessionRecord[], currency: string): string {
  return csvText(
    ["Time (UTC)", "Market", "Trades", "Result", "Currency"],
    sessions.map((s) => [isoUtc(s.time), s.symbol, s.trades, numberCell(amount(s.result)), currency]),
  );
}

export function ordersCsv(sessions: readonly SessionRecord[]): string {
  return csvText(
    ["Time (UTC)", "Market", "Filled", "Total", "Type", "Status"],
    sessions.map((s) => [isoUtc(s.time), s.symbol, s.trades, s.trades, "market", "FILLED"]),
  );
}

export function dealsCsv(deals: readonly Deal[], currency: string): string {
  return csvText(
    ["Time (UTC)", "Contract", "Market", "Side", "Direction", "Stake", "Price", "Profit", "Currency"],
    deals.map((d) => [
      isoUtc(d.time),
      d.tradeId,
      d.symbol,
      d.side,
      d.direction,
      numberCell(amount(d.stake)),
      numberCell(price(d.price)),
      numberCell(d.pl === null ? null : amount(d.pl)),
      currency,
    ]),
  );
}

const two = (n: number): string => String(n).padStart(2, "0");

/** "varnel-deals-week-2026-12-16.csv", dated by the local calendar day. */
export function exportFileName(kind: ExportKind, period: HistoryPeriod, now: number): string {
  const d = new Date(now);
  return `varnel-${kind}-${period}-${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())}.csv`;
}
