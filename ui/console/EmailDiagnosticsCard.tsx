// The settings page's test e-mail: one real exchange with the server's mail relay, shown as the
// server reports it, each attempt with its port, result and error.

import { useState } from "react";
import type { TestEmailAnswer } from "../vendor/apiTypesAdmin";
import { useAccount } from "../vendor/AccountContext";
import { ErrorLine } from "./ConsoleParts";
import { failureText, useConsoleDeps } from "./consoleDeps";
import { emailOutcome, REQUEST_FAILED } from "./diagnostics";
import { SettingsCard } from "./SettingsCards";

export function EmailDiagnosticsCard() {
  const { api } = useConsoleDeps();
  const { user } = useAccount();
  const [to, setTo] = useState(user?.email ?? "");
  const [running, setRunning] = useState(false);
  const [answer, setAnswer] = useState<TestEmailAnswer | null>(null);
  const [error, setError] = useState<string | null>(null);

  const send = async () => {
    setRunning(true);
    setError(null);
    setAnswer(null);
    try {
      setAnswer(await api.adminTestEmail(to.trim()));
    } catch (failure) {
      setError(failureText(failure, REQUEST_FAILED));
    } finally {
      setRunning(false);
    }
  };

  return (
    <SettingsCard title="Email diagnostics" wide>
      <p className="settings-hint">
        Sends a real test email through the server&apos;s SMTP settings and shows exactly what happened on each attempt. Use it
        when welcome or password-reset emails aren&apos;t arriving.
      </p>
      <div className="settings-field-row">
        <input
          className="input"
          type="email"
          aria-label="Test email address"
          placeholder="you@example.com"
          value={to}
          onChange={(e) => setTo(e.target.value)}
        />
        <button
          type="button"
          className="btn btn-primary btn-sm"
          disabled={running || to.trim() === ""}
          onClick={() => void send()}
        >
          <i className="ti ti-mail" aria-hidden="true" /> {running ? "Sending…" : "Send test email"}
        </button>
      </div>
      <ErrorLine text={error} />
      {answer !== null && <EmailOutcome answer={answer} />}
    </SettingsCard>
  );
}

function EmailOutcome({ answer }: { answer: TestEmailAnswer }) {
  const outcome = emailOutcome(answer);
  return (
    <div className="settings-outcome">
      <div className={outcome.sent ? "settings-ok" : "settings-bad"} role="status">
        <i className={`ti ${outcome.sent ? "ti-circle-check" : "ti-alert-triangle"}`} aria-hidden="true" /> {outcome.text}
      </div>
      {answer.attempts.length > 0 && (
        <div className="console-table-wrap">
          <table className="console-table" aria-label="Attempts">
            <thead>
              <tr>
                <th>Port</th>
                <th>Result</th>
                <th>Error</th>
              </tr>
            </thead>
            <tbody>
              {answer.attempts.map((attempt, i) => (
                <tr key={`${attempt.port}-${i}`}>
                  <td>{attempt.port}</td>
                  <td>
                    <span className={`badge ${attempt.ok ? "badge-buy" : "badge-sell"}`}>{attempt.ok ? "ok" : "failed"}</span>
                  </td>
                  <td>{attempt.error || "—"}</td>
                </tr>
              ))}
            </tbody>
          </table>
        </div>
      )}
    </div>
  );
}
