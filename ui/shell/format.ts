// Money and time formatting shared by every screen.
// Times are milliseconds since the epoch inside the UI, seconds in broker messages, and UTC texts
// "YYYY-MM-DD HH:MM:SS" from the Varnel server.

const EM_DASH = "—";

// Money and prices read the same on every machine, whatever the system language: digits grouped
// by three with "," and "." before the decimals. The chart kit is given the same separator.
export const THOUSANDS_SEPARATOR = ",";

/** Groups the integer digits of a plain decimal text ("1234567.5" -> "1,234,567.5"). */
function groupThousands(text: string): string {
  const dot = text.indexOf(".");
  const whole = dot < 0 ? text : text.slice(0, dot);
  const fraction = dot < 0 ? "" : text.slice(dot);
  return whole.replace(/\B(?=(\d{3})+$)/g, THOUSANDS_SEPARATOR) + fraction;
}

/**
 * The absolute value with a fixed number of decimals and grouped digits, and whether it is
 * negative once rounded (an amount that rounds to zero is never negative: "$0.00", not "-$0.00").
 */
function fixedParts(value: number, decimals: number): { negative: boolean; text: string } {
  const digits = Math.abs(value).toFixed(decimals);
  const negative = value < 0 && /[1-9]/.test(digits);
  return { negative, text: groupThousands(digits) };
}

/** "$12.50", "-$3.20", "$10,000.00": minus sign, "$", the absolute amount with two decimals, whatever the currency. */
export function formatMoney(amount: number): string {
  if (!Number.isFinite(amount)) return EM_DASH;
  const { negative, text } = fixedParts(amount, 2);
  return `${negative ? "-" : ""}$${text}`;
}

/** Like formatMoney, with an explicit "+" for gains (profit and loss figures). */
export function formatSignedMoney(amount: number): string {
  const text = formatMoney(amount);
  return amount > 0 && text !== "$0.00" ? `+${text}` : text;
}

/** A number with exactly `decimals` decimals and grouped digits ("7,123.450" for 3), as the chart's axis shows it. */
export function formatFixed(value: number, decimals: number): string {
  if (!Number.isFinite(value)) return EM_DASH;
  const { negative, text } = fixedParts(value, decimals);
  return `${negative ? "-" : ""}${text}`;
}

const PRICE_DECIMALS = 3;

/** A market price with grouped digits and at least two decimals, up to the three prices are quoted with ("7,123.45", "7,123.456"). */
export function formatPrice(price: number): string {
  // Trailing zeros go, but never below two decimals.
  return formatFixed(price, PRICE_DECIMALS).replace(/(\.\d\d\d*?)0+$/, "$1");
}

/** Broker epoch seconds to UI milliseconds. */
export function brokerSecondsToMs(seconds: number): number {
  return seconds * 1000;
}

/** UI milliseconds to broker epoch seconds (whole seconds, rounded down). */
export function msToBrokerSeconds(ms: number): number {
  return Math.floor(ms / 1000);
}

const SERVER_TIME = /^(\d{4})-(\d{2})-(\d{2})[ T](\d{2}):(\d{2}):(\d{2})(?:\.\d+)?Z?$/;

/** Parses a Varnel server time (UTC "YYYY-MM-DD HH:MM:SS") to milliseconds, or null when malformed. */
export function parseServerTime(text: string | null | undefined): number | null {
  if (typeof text !== "string") return null;
  const m = SERVER_TIME.exec(text.trim());
  if (m === null) return null;
  const [year, month, day, hour, minute, second] = m.slice(1, 7).map(Number) as [number, number, number, number, number, number];
  const ms = Date.UTC(year, month - 1, day, hour, minute, second);
  const back = new Date(ms);
  // Reject dates that Date.UTC silently rolled over ("2024-02-31", "25:00:00").
  if (back.getUTCFullYear() !== year || back.getUTCMonth() !== month - 1 || back.getUTCDate() !== day) return null;
  if (back.getUTCHours() !== hour || back.getUTCMinutes() !== minute || back.getUTCSeconds() !== second) return null;
  return ms;
}

function pad(n: number): string {
  return String(n).padStart(2, "0");
}

/** Local date and time "YYYY-MM-DD HH:MM:SS" of a millisecond time. */
export function formatLocalDateTime(ms: number): string {
  if (!Number.isFinite(ms)) return EM_DASH;
  const d = new Date(ms);
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())} ${pad(d.getHours())}:${pad(d.getMinutes())}:${pad(d.getSeconds())}`;
}

/** A Varnel server time shown in local time; a text that is not a server time is shown unchanged. */
export function formatServerTime(text: string | null | undefined): string {
  const ms = parseServerTime(text);
  if (ms === null) return typeof text === "string" && text !== "" ? text : EM_DASH;
  return formatLocalDateTime(ms);
}
