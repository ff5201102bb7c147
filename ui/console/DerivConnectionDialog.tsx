// One broker link in a dialog over the connections list: the binding, the attempts used, the
// link's history, and the two operator actions (reset the attempts, remove the link).

import { useCallback, useEffect, useRef, useState } from "react";
import type { DerivConnectionDetail } from "../vendor/apiTypesAdmin";
import { LatestRequest } from "../vendor/latestRequest";
import { failureText, useConsoleDeps } from "./consoleDeps";
import { formatServerTime } from "./consoleFormat";
import { ConsoleDialog, ConsoleTable, ErrorLine, LOADING_TEXT, StateBadge } from "./ConsoleParts";
import { ALLOWED_RECONNECTS, logActionLabel } from "./derivLinks";

type Action = "reset" | "unbind";

const LOAD_FAILED = "Could not load this connection.";

export function DerivConnectionDialog({
  userId,
  onClose,
  onChanged,
}: {
  userId: number;
  onClose: () => void;
  onChanged: () => void;
}) {
  const { api, dialogs } = useConsoleDeps();
  const [detail, setDetail] = useState<DerivConnectionDetail | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [running, setRunning] = useState<Action | null>(null);
  // The opening load and the reload after an action may overlap; only the newest answer is shown.
  const requests = useRef(new LatestRequest());

  const loadDetail = useCallback(
    () =>
      requests.current.run(
        () => api.adminDerivConnectionDetail(userId),
        (answer) => {
          setDetail(answer);
          setError(null);
        },
        () => setError(LOAD_FAILED),
      ),
    [api, userId],
  );

  useEffect(() => {
    void loadDetail();
  }, [loadDetail]);

  useEffect(() => {
    const pending = requests.current;
    return () => void pending.begin();
  }, []);

  const run = async (action: Action, question: string, call: () => Promise<unknown>) => {
    if (!dialogs.confirm(question)) return;
    setRunning(action);
    setError(null);
    try {
      await call();
    } catch (failure) {
      // The detail stays as it was shown.
      setError(failureText(failure, "Action failed"));
      setRunning(null);
      return;
    }
    onChanged();
    // Kept running until the new detail is in, so the buttons never act on the old one.
    await loadDetail();
    setRunning(null);
  };

  const body = (() => {
    if (detail === null) {
      return error === null ? <div className="console-muted">{LOADING_TEXT}</div> : <ErrorLine text={error} />;
    }
    const { user, binding } = detail;
    const resetEnabled = running === null && detail.attempts_used > 0;
    const unbindEnabled = running === null && binding !== null && binding.status === "active";
    return (
      <>
        <h2 className="modal-title links-title">{user.name}</h2>
        <div className="console-muted">{user.email}</div>
        <ErrorLine text={error} />
        {binding !== null ? (
          <dl className="links-facts">
            <div>
              <dt>Deriv loginid</dt>
              <dd className="links-mono">{binding.deriv_loginid}</dd>
            </div>
            <div>
              <dt>Binding status</dt>
              <dd>
                <StateBadge value={binding.status} />
              </dd>
            </div>
          </dl>
        ) : (
          <p className="console-muted links-hint">No binding on record.</p>
        )}
        <p className="links-attempts">
          Reconnection attempts used:{" "}
          <strong>
            {detail.attempts_used} of {ALLOWED_RECONNECTS}
          </strong>{" "}
          ({detail.attempts_remaining} remaining)
        </p>
        <div className="links-actions">
          <button
            type="button"
            className="btn btn-sm"
            disabled={!resetEnabled}
            onClick={() =>
              void run("reset", `Reset reconnection attempts for ${user.email}?`, () => api.adminDerivResetAttempts(userId))
            }
          >
            {running === "reset" ? "Resetting…" : "Reset attempts"}
          </button>
          <button
            type="button"
            className="btn btn-sm btn-sell"
            disabled={!unbindEnabled}
            onClick={() =>
              void run(
                "unbind",
                `Unbind ${user.email}'s Deriv account? They will be able to bind a new account next time they connect.`,
                () => api.adminDerivUnbind(userId),
              )
            }
          >
            {running === "unbind" ? "Unbinding…" : "Unbind account"}
          </button>
        </div>
        <h3 className="links-heading">Connection history</h3>
        <ConsoleTable
          columns={["Loginid", "Action", "Result", "Date"]}
          rows={detail.log}
          empty="No activity logged yet"
          rowKey={(entry) => entry.id}
        >
          {(entry) => (
            <>
              <td className="links-mono">{entry.deriv_loginid}</td>
              <td>{logActionLabel(entry.action)}</td>
              <td>
                <StateBadge value={entry.result} good="success" />
              </td>
              <td>{formatServerTime(entry.created_at)}</td>
            </>
          )}
        </ConsoleTable>
      </>
    );
  })();

  return (
    <ConsoleDialog label={detail?.user.name ?? "Deriv connection"} onClose={onClose}>
      {body}
      <button type="button" className="btn links-close" onClick={onClose}>
        Close
      </button>
    </ConsoleDialog>
  );
}
