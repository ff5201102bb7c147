// The read-mostly cards of a user's detail: the broker link with its two repairs, the sessions,
// the log of operator actions and the deletion.

import type { AdminUserDetail } from "../vendor/apiTypesAdmin";
import { ConsoleTable, StateBadge } from "./ConsoleParts";
import { SessionsTable } from "./SessionsTable";
import { consoleMoney, formatServerTime, userRef } from "./consoleFormat";
import { attemptsFigure } from "./derivLinks";

export function DerivCard({
  binding,
  attemptsUsed,
  busy,
  onReset,
  onUnbind,
}: {
  binding: AdminUserDetail["deriv_binding"];
  attemptsUsed: number;
  busy: boolean;
  onReset: () => void;
  onUnbind: () => void;
}) {
  return (
    <section className="card" aria-label="Deriv Connection">
      <div className="card-title">Deriv Connection</div>
      {binding === null ? (
        <div className="console-muted">No Deriv account bound yet.</div>
      ) : (
        <>
          <dl className="users-facts">
            <dt>Login ID</dt>
            <dd>
              <b>{binding.deriv_loginid}</b>
            </dd>
            <dt>Status</dt>
            <dd>
              <StateBadge value={binding.status} />
            </dd>
            <dt>Reconnect attempts used</dt>
            <dd>{attemptsFigure(attemptsUsed)}</dd>
          </dl>
          <div className="users-actions">
            <button type="button" className="btn btn-sm" disabled={busy || !(attemptsUsed > 0)} onClick={onReset}>
              Reset attempts
            </button>
            <button
              type="button"
              className="btn btn-sm"
              disabled={busy || binding.status === "unbound_by_admin"}
              onClick={onUnbind}
            >
              Unbind
            </button>
          </div>
        </>
      )}
    </section>
  );
}

export function SessionsCard({ sessions }: { sessions: AdminUserDetail["sessions"] }) {
  return (
    <section className="card" aria-label="Sessions">
      <div className="card-title">Sessions</div>
      <SessionsTable sessions={sessions} empty="No sessions" result={consoleMoney} />
    </section>
  );
}

export function AuditCard({ audit }: { audit: AdminUserDetail["audit"] }) {
  return (
    <section className="card console-wide" aria-label="Admin Audit Log">
      <div className="card-title">Admin Audit Log</div>
      <ConsoleTable
        columns={["Admin", "Action", "Details", "Date"]}
        rows={audit}
        empty="No admin actions logged yet"
        rowKey={(entry) => entry.id}
      >
        {(entry) => (
          <>
            <td>{userRef(entry.admin_id)}</td>
            <td>{entry.action ?? ""}</td>
            <td className="users-details">{entry.details}</td>
            <td>{formatServerTime(entry.created_at)}</td>
          </>
        )}
      </ConsoleTable>
    </section>
  );
}

export function DangerZone({ email, busy, onDelete }: { email: string; busy: boolean; onDelete: () => void }) {
  return (
    <section className="card console-wide users-danger" aria-label="Danger Zone">
      <div className="card-title">Danger Zone</div>
      <p className="users-danger-text">
        Deleting permanently removes <b>{email}</b> and all data associated with the account, among them the Deriv link, sessions,
        support messages and Telegram tokens. <b>This cannot be undone.</b>
      </p>
      <button type="button" className="btn btn-sell" disabled={busy} onClick={onDelete}>
        Permanently delete this user
      </button>
    </section>
  );
}
