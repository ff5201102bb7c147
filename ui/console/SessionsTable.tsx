// The table of trading sessions the overview, the user detail and the simulated-account dialog
// share: symbol with its bot badge, trades, result in the buy or sell colour, and date.

import type { UserSession } from "../vendor/apiTypesAdmin";
import { formatServerTime, userRef } from "./consoleFormat";
import { BotSkuBadge, ConsoleTable, ResultText } from "./ConsoleParts";

export function SessionsTable({
  sessions,
  empty,
  result,
  withUser = false,
}: {
  sessions: readonly (UserSession & { user_id?: number })[];
  empty: string;
  /** How a result reads: money on most pages, a bare number where the currency is the account's. */
  result: (amount: number) => string;
  /** A "User" column first, for lists of every user's sessions. */
  withUser?: boolean;
}) {
  const columns = withUser ? ["User", "Symbol", "Trades", "Result", "Date"] : ["Symbol", "Trades", "Result", "Date"];
  return (
    <ConsoleTable columns={columns} rows={sessions} empty={empty} rowKey={(s) => s.id}>
      {(s) => (
        <>
          {withUser && <td>{s.user_id === undefined ? "" : userRef(s.user_id)}</td>}
          <td>
            {s.symbol}
            <BotSkuBadge sku={s.bot_sku} />
          </td>
          <td>{s.trades}</td>
          <td>
            <ResultText amount={s.result}>{result(s.result)}</ResultText>
          </td>
          <td>{formatServerTime(s.created_at)}</td>
        </>
      )}
    </ConsoleTable>
  );
}
