// The console's settings page: the server-side settings every user's application reads, the two
// diagnostics and the latest operator actions, as a grid of cards.

import { AdminActivityCard } from "./AdminActivityCard";
import { ErrorLine, LOADING_TEXT } from "./ConsoleParts";
import { EmailDiagnosticsCard } from "./EmailDiagnosticsCard";
import { LegalDocumentsCard } from "./LegalDocumentsCard";
import { AppCard, DashboardVideoCard, SupportContactsCard, UpdatesCard, VolumeGuardCard } from "./SettingsCards";
import { LOAD_FAILED_TEXT, useServerSettings } from "./useServerSettings";
import { WebhookCard } from "./WebhookCard";
import "./settingsPage.css";

export function SettingsPage() {
  const settings = useServerSettings();
  const { answer } = settings;
  if (answer === null) {
    return settings.loadFailed ? (
      <div className="card console-loss" role="alert">
        {LOAD_FAILED_TEXT}
      </div>
    ) : (
      <div className="card console-muted">{LOADING_TEXT}</div>
    );
  }
  return (
    <div className="console-grid settings-grid">
      <div className="console-wide settings-error">
        <ErrorLine text={settings.error} />
      </div>
      <AppCard />
      <SupportContactsCard editing={settings} />
      <DashboardVideoCard editing={settings} />
      <LegalDocumentsCard editing={settings} documents={answer.documents} />
      <UpdatesCard editing={settings} cache={settings.cache} clearCache={settings.clearCache} />
      <VolumeGuardCard editing={settings} />
      <EmailDiagnosticsCard />
      <WebhookCard />
      <AdminActivityCard audit={answer.recent_audit} />
    </div>
  );
}
