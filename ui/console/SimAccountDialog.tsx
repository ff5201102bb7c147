// One simulated account in a read-only dialog: its login ids and balances, the user's simulated
// sessions and the history of the operators' adjustments. Edits happen on the user's detail page.

import { useEffect, useState } from "react";
import type { SimAccountDetail } from "../vendor/apiTypesAdmin";
import { LatestRequest } from "../vendor/latestRequest";
import { failureText, useConsoleDeps } from "./consoleDeps";
import { amountWithCurrency, formatServerTime, twoDecimals, userRef } from "./consoleFormat";
import { ConsoleDialog, ConsoleTable, ErrorLine, LOADING_TEXT } from "./ConsoleParts";
import { SessionsTable } from "./SessionsTable";

export function SimAccountDialog({ userId, onClose }: { userId: number; onClose: () => void }) {
  const { api } = useConsoleDeps();
  const [detail, setDetail] = useState<SimAccountDetail | null>(null);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    // A dialog closed before its answer arrives takes no answer.
    const requests = new LatestRequest();
    void requests.run(
      () => api.adminSimAccountDetail(userId),
      (answer) => setDetail(answer),
      (failure) => setError(failureText(failure, "Could not load this account.")),
    );
    return () => void requests.begin();
  }, [api, userId]);

  return (
    <ConsoleDialog label={detail?.user.name ?? "Simulated account"} onClose={onClose}>
      {detail === null ? (
        error === null ? (
          <div className="console-muted">{LOADING_TEXT}</div>
        ) : (
          <ErrorLine text={error} />
        )
      ) : (
        <SimAccountBody detail={detail} />
      )}
      <button type="button" className="btn links-close" onClick={onClose}>
        Close
      </button>
    </ConsoleDialog>
  );
}

function SimAccountBody({ detail }: { detail: SimAccountDetail }) {
  const { user, sim_account: account } = detail;
  return (
    <>
      <h2 className="modal-title links-title">{user.name}</h2>
      <div className="console-muted">{user.email}</div>
      {account !== null ? (
        <dl className="links-facts">
          <div>
            <dt>Real loginid</dt>
            <dd className="links-mono">{account.real_loginid}</dd>
          </div>
          <div>
            <dt>Demo loginid</dt>
            <dd className="links-mono">{account.demo_loginid}</dd>
          </div>
          <div>
            <dt>Real balance</dt>
            <dd>{amountWithCurrency(account.real_balance, account.currency)}</dd>
          </div>
          <div>
            <dt>Demo balance</dt>
            <dd>{amountWithCurrency(account.demo_balance, account.currency)}</dd>
          </div>
        </dl>
      ) : (
        <p className="console-muted links-hint">No simulated account on record.</p>
      )}
      <p className="console-muted links-hint">To edit the loginid or balances, open this user from the Users screen.</p>

      <h3 className="links-heading">Simulated sessions</h3>
      <SessionsTable sessions={detail.sessions} empty="No sessions" result={twoDecimals} />

      <h3 className="links-heading">Balance adjustment history</h3>
      <ConsoleTable
        columns={["Admin", "Details", "Date"]}
        rows={detail.audit}
        empty="No adjustments logged yet"
        rowKey={(entry) => entry.id}
      >
        {(entry) => (
          <>
            <td>{userRef(entry.admin_id)}</td>
            <td className="links-details">{entry.details}</td>
            <td>{formatServerTime(entry.created_at)}</td>
          </>
        )}
      </ConsoleTable>
    </>
  );
}
