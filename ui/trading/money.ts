// Money as the trading screens show it: "-$3.20", "$15.00", whatever the account currency. One
// format for every screen, so this follows the shell's.
import { formatMoney as shellMoney } from "../shell/format";

export function formatMoney(amount: number): string {
  return shellMoney(amount);
}
