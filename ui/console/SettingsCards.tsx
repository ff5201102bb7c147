// The small cards of the console's settings page: the app version and the cards that edit one
// setting each (support link, dashboard video, releases source, Setup Hunter volume guard).

import type { ReactNode } from "react";
import { APP_VERSION_TEXT } from "../config";
import type { SettingField } from "./settingsForm";
import type { ServerSettingsState } from "./useServerSettings";

type Editing = Pick<ServerSettingsState, "fields" | "setField" | "saving" | "save">;

export function SettingsCard({ title, wide = false, children }: { title: string; wide?: boolean; children: ReactNode }) {
  const id = `settings-${title.toLowerCase().replace(/[^a-z]+/g, "-")}`;
  return (
    <section className={`card settings-card${wide ? " console-wide" : ""}`} aria-labelledby={id}>
      <h2 id={id} className="card-title">
        {title}
      </h2>
      {children}
    </section>
  );
}

export function SaveButton({ field, editing, label = "Save" }: { field: SettingField; editing: Editing; label?: string }) {
  return (
    <button
      type="button"
      className="btn btn-primary btn-sm"
      disabled={editing.saving.has(field)}
      onClick={() => void editing.save(field)}
    >
      <i className="ti ti-device-floppy" aria-hidden="true" /> {label}
    </button>
  );
}

function FieldRow({
  field,
  editing,
  label,
  placeholder,
  narrow = false,
}: {
  field: SettingField;
  editing: Editing;
  label: string;
  placeholder?: string;
  narrow?: boolean;
}) {
  return (
    <div className="settings-field-row">
      <input
        className={`input${narrow ? " settings-narrow" : ""}`}
        aria-label={label}
        placeholder={placeholder}
        value={editing.fields[field]}
        onChange={(e) => editing.setField(field, e.target.value)}
      />
      <SaveButton field={field} editing={editing} />
    </div>
  );
}

export function AppCard() {
  return (
    <SettingsCard title="App">
      <div className="settings-label">Version</div>
      <div className="settings-version">v{APP_VERSION_TEXT}</div>
    </SettingsCard>
  );
}

export function SupportContactsCard({ editing }: { editing: Editing }) {
  return (
    <SettingsCard title="Support contacts">
      <div className="settings-label">WhatsApp link</div>
      <p className="settings-hint">
        Blank hides the WhatsApp row on the Support screen entirely - no app release needed either way.
      </p>
      <FieldRow field="whatsapp" editing={editing} label="WhatsApp link" placeholder="https://wa.me/15551234567" />
    </SettingsCard>
  );
}

export function DashboardVideoCard({ editing }: { editing: Editing }) {
  return (
    <SettingsCard title="Dashboard video">
      <div className="settings-label">Video URL</div>
      <p className="settings-hint">
        Any YouTube link works - watch, short (youtu.be) or embed form. Blank shows the dashboard&apos;s &quot;Tutorial video
        coming soon&quot; placeholder instead.
      </p>
      <FieldRow field="video" editing={editing} label="Video URL" placeholder="https://www.youtube.com/watch?v=VIDEO_ID" />
    </SettingsCard>
  );
}

export function UpdatesCard({
  editing,
  cache,
  clearCache,
}: {
  editing: Editing;
  cache: ServerSettingsState["cache"];
  clearCache: () => Promise<void>;
}) {
  const cacheLabel = cache === "clearing" ? "Clearing…" : cache === "cleared" ? "Cache cleared ✓" : "Clear releases cache";
  return (
    <SettingsCard title="Updates">
      <div className="settings-label">GitHub repo</div>
      <div className="settings-field-row">
        <input
          className="input"
          aria-label="GitHub repo"
          placeholder="owner/repo"
          value={editing.fields.repo}
          onChange={(e) => editing.setField("repo", e.target.value)}
        />
        <SaveButton field="repo" editing={editing} />
        <button
          type="button"
          className="btn btn-sm"
          title="Force a fresh fetch from GitHub Releases API — use this if a newly published release isn't showing on the download page yet"
          disabled={cache === "clearing"}
          onClick={() => void clearCache()}
        >
          <i className="ti ti-refresh" aria-hidden="true" /> {cacheLabel}
        </button>
      </div>
    </SettingsCard>
  );
}

export function VolumeGuardCard({ editing }: { editing: Editing }) {
  return (
    <SettingsCard title="Setup Hunter channel volume guard">
      <p className="settings-hint">
        If confirmed setups fire more than this many times in a rolling hour, channel posting pauses and this screen&apos;s admin
        gets a Support-channel alert - results are still recorded either way, only the Telegram post is skipped. Set to 0 to
        disable the guard entirely.
      </p>
      <FieldRow field="rateLimit" editing={editing} label="Setups per hour" narrow />
    </SettingsCard>
  );
}
