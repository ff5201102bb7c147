// Money as the trading screens show it: a minus sign for losses, "$" and two decimals, whatever
// the account currency ("-$3.20", "$15.00").
import { round2 } from "./sizing";

export function formatMoney(amount: number): string {
  const cents = round2(Number.isFinite(amount) ? amount : 0);
  return `${cents < 0 ? "-" : ""}$${Math.abs(cents).toFixed(2)}`;
}
