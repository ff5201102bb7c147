// The settings page's Telegram webhooks: registers both bots' webhook addresses and shows what
// Telegram holds for each. A bot the server has no token for is shown as not configured.

import { useState } from "react";
import type { WebhookAnswer, WebhookResult } from "../vendor/apiTypesAdmin";
import { formatLocalDateTime } from "../shell/format";
import { ErrorLine } from "./ConsoleParts";
import { failureText, useConsoleDeps } from "./consoleDeps";
import { REQUEST_FAILED, webhookOutcome } from "./diagnostics";
import { SettingsCard } from "./SettingsCards";

export function WebhookCard() {
  const { api } = useConsoleDeps();
  const [running, setRunning] = useState(false);
  const [answer, setAnswer] = useState<WebhookAnswer | null>(null);
  const [error, setError] = useState<string | null>(null);

  const register = async () => {
    setRunning(true);
    setError(null);
    setAnswer(null);
    try {
      setAnswer(await api.adminTelegramRegisterWebhook());
    } catch (failure) {
      setError(failureText(failure, REQUEST_FAILED));
    } finally {
      setRunning(false);
    }
  };

  return (
    <SettingsCard title="Telegram webhooks" wide>
      <p className="settings-hint">
        Registers both Telegram bots&apos; webhook URLs in one action - Support chat&apos;s bot (forwards replies back into the
        app) and Setup Hunter&apos;s bot (invite links + channel-join tracking) are separate bots with their own tokens, so each
        needs its own registration; Setup Hunter&apos;s is skipped if its config isn&apos;t filled in yet.
      </p>
      <p className="settings-hint">
        This does the same one-time setup as the server&apos;s command-line webhook script, for operators without shell access.
        Safe to run again: it only overwrites the URLs Telegram stores.
      </p>
      <div>
        <button type="button" className="btn btn-telegram btn-sm" disabled={running} onClick={() => void register()}>
          <i className="ti ti-brand-telegram" aria-hidden="true" /> {running ? "Registering…" : "Register webhooks"}
        </button>
      </div>
      <ErrorLine text={error} />
      {answer !== null && (
        <div className="settings-webhooks">
          <WebhookBlock title="Support chat bot" result={answer.support} />
          {answer.setup_hunter ? (
            <WebhookBlock title="Setup Hunter bot" result={answer.setup_hunter} />
          ) : (
            <p className="settings-hint">
              Setup Hunter bot skipped: set its bot token and webhook secret in the server configuration
              (telegram.setup_hunter_bot_token and telegram.setup_hunter_webhook_secret) to register it too.
            </p>
          )}
        </div>
      )}
    </SettingsCard>
  );
}

function WebhookBlock({ title, result }: { title: string; result: WebhookResult }) {
  const outcome = webhookOutcome(result);
  const titleId = `webhook-${title.toLowerCase().replace(/[^a-z]+/g, "-")}`;
  return (
    <div className="settings-outcome" role="group" aria-labelledby={titleId}>
      <div id={titleId} className="settings-block-title">
        {title}
      </div>
      {outcome === "registered" && (
        <div className="settings-ok" role="status">
          <i className="ti ti-circle-check" aria-hidden="true" /> Webhook registered.
        </div>
      )}
      {outcome === "failed" && (
        <div className="settings-bad" role="status">
          <i className="ti ti-alert-triangle" aria-hidden="true" /> {result.set_description || "Registration failed."}
        </div>
      )}
      {outcome === "not-configured" ? (
        // Nothing was registered, so there is no address or queue to show.
        <div className="settings-neutral" role="status">
          <i className="ti ti-info-circle" aria-hidden="true" /> {result.set_description}
        </div>
      ) : (
        <>
          <div className="settings-label">Registered URL</div>
          <div className="settings-url">{result.webhook_url || "—"}</div>
          <div className="settings-label">Pending updates</div>
          <div>{result.info?.pending_update_count ?? "—"}</div>
          {result.info?.last_error_message && (
            <div className="settings-bad">
              Telegram&apos;s last delivery error: {result.info.last_error_message} (
              {result.info.last_error_date ? formatLocalDateTime(result.info.last_error_date * 1000) : "—"})
            </div>
          )}
        </>
      )}
    </div>
  );
}
