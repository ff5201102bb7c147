// The console's "Deriv connections" page: the links of Varnel accounts to broker accounts, with
// the balances the app last reported and the reconnection attempts used; a row opens the link's
// dialog, whose changes reload the list.

import { useCallback, useState } from "react";
import { useConsoleDeps } from "./consoleDeps";
import { amountWithCurrency, formatServerTime } from "./consoleFormat";
import { ConsoleTable, ErrorLine, LOADING_TEXT, Pager, SearchField, StateBadge } from "./ConsoleParts";
import { DerivConnectionDialog } from "./DerivConnectionDialog";
import { attemptsFigure } from "./derivLinks";
import { usePagedList } from "./usePagedList";
import "./links.css";

const COLUMNS = ["Name", "Email", "Deriv loginid", "Real balance", "Demo balance", "Last sync", "Attempts", "Status"];

export function DerivConnectionsPage() {
  const { api } = useConsoleDeps();
  const load = useCallback((search: string, page: number) => api.adminDerivConnections(search, page), [api]);
  const list = usePagedList(load, "Could not load Deriv connections.");
  const [openUser, setOpenUser] = useState<number | null>(null);
  const close = useCallback(() => setOpenUser(null), []);
  const rows = list.answer?.connections ?? [];

  return (
    <div className="card">
      <div className="console-head">
        <h2 className="card-title">Deriv connections</h2>
        <SearchField value={list.search} onChange={list.setSearch} />
      </div>
      <ErrorLine text={list.error} />
      <ConsoleTable
        columns={COLUMNS}
        rows={list.answer === null ? null : rows}
        loading={list.error === null ? LOADING_TEXT : ""}
        empty="No Deriv connections yet"
        rowKey={(row) => row.user_id}
        onOpen={(row) => setOpenUser(row.user_id)}
      >
        {(row) => (
          <>
            <td>{row.name}</td>
            <td>{row.email}</td>
            <td className="links-mono">{row.deriv_loginid}</td>
            <td className="links-amount">{amountWithCurrency(row.last_real_balance, row.last_real_currency)}</td>
            <td className="links-amount">{amountWithCurrency(row.last_demo_balance, "USD")}</td>
            <td>{formatServerTime(row.last_sync_at)}</td>
            <td>{attemptsFigure(row.reconnect_attempts_used)}</td>
            <td>
              <StateBadge value={row.status} />
            </td>
          </>
        )}
      </ConsoleTable>
      {list.answer !== null && (
        <Pager
          page={list.page}
          pages={list.pages}
          total={list.answer.total}
          perPage={list.answer.per_page}
          noun="connection"
          onPage={list.setPage}
        />
      )}
      {openUser !== null && <DerivConnectionDialog key={openUser} userId={openUser} onClose={close} onChanged={list.reload} />}
    </div>
  );
}
