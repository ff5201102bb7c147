// The console's "Simulated accounts" page: the accounts demo-role users trade on, including those
// of users since moved to another role (kept for history); a row opens the account read-only.

import { useCallback, useState } from "react";
import { useConsoleDeps } from "./consoleDeps";
import { amountWithCurrency, formatServerTime } from "./consoleFormat";
import { ConsoleTable, ErrorLine, LOADING_TEXT, Pager, SearchField } from "./ConsoleParts";
import { SimAccountDialog } from "./SimAccountDialog";
import { usePagedList } from "./usePagedList";
import "./links.css";

const COLUMNS = ["Name", "Email", "Real loginid", "Demo loginid", "Real balance", "Demo balance", "Last activity", "Status"];

const HINT =
  "Demo-role users trade against Varnel's local simulator, never a real Deriv account - edit their loginid/balances " +
  'from the Users screen. Rows marked "dormant" belong to an account whose role has since been changed away from ' +
  "Demo, kept for history.";

export function SimAccountsPage() {
  const { api } = useConsoleDeps();
  const load = useCallback((search: string, page: number) => api.adminSimAccounts(search, page), [api]);
  const list = usePagedList(load, "Could not load simulated accounts.");
  const [openUser, setOpenUser] = useState<number | null>(null);
  const close = useCallback(() => setOpenUser(null), []);
  const rows = list.answer?.accounts ?? [];

  return (
    <div className="card">
      <div className="console-head">
        <h2 className="card-title">Simulated accounts</h2>
        <SearchField value={list.search} onChange={list.setSearch} />
      </div>
      <p className="console-muted links-hint">{HINT}</p>
      <ErrorLine text={list.error} />
      <ConsoleTable
        columns={COLUMNS}
        rows={list.answer === null ? null : rows}
        loading={list.error === null ? LOADING_TEXT : ""}
        empty="No simulated accounts yet"
        rowKey={(row) => row.user_id}
        onOpen={(row) => setOpenUser(row.user_id)}
      >
        {(row) => (
          <>
            <td>{row.name}</td>
            <td>{row.email}</td>
            <td className="links-mono">{row.real_loginid}</td>
            <td className="links-mono">{row.demo_loginid}</td>
            <td className="links-amount">{amountWithCurrency(row.real_balance, row.currency)}</td>
            <td className="links-amount">{amountWithCurrency(row.demo_balance, row.currency)}</td>
            <td>{formatServerTime(row.last_activity)}</td>
            <td>
              {row.role === "demo" ? <span className="badge badge-blue">Active</span> : <span className="badge">Dormant</span>}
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
          noun="account"
          onPage={list.setPage}
        />
      )}
      {openUser !== null && <SimAccountDialog key={openUser} userId={openUser} onClose={close} />}
    </div>
  );
}
