// The settings page's legal documents: terms and privacy policy as plain text, each saved on its
// own. New terms bring the acceptance screen back for every user, so saving them asks first.

import type { AdminSettingsAnswer } from "../vendor/apiTypesAdmin";
import { SaveButton, SettingsCard } from "./SettingsCards";
import type { SettingField } from "./settingsForm";
import type { ServerSettingsState } from "./useServerSettings";

type Editing = Pick<ServerSettingsState, "fields" | "setField" | "saving" | "save">;

function DocumentField({ field, label, editing }: { field: SettingField; label: string; editing: Editing }) {
  return (
    <label className="settings-document">
      <span>{label}</span>
      <textarea
        className="input settings-textarea"
        rows={12}
        value={editing.fields[field]}
        onChange={(e) => editing.setField(field, e.target.value)}
      />
    </label>
  );
}

export function LegalDocumentsCard({ editing, documents }: { editing: Editing; documents: AdminSettingsAnswer["documents"] }) {
  return (
    <SettingsCard title="Legal documents" wide>
      <p className="settings-hint">
        Plain text only - never rendered as HTML in the app. Saving Terms with different content bumps its version (currently v
        {documents.terms.version}), which re-prompts every user to accept it again on next sign-in. Saving Privacy (currently v
        {documents.privacy.version}) never re-prompts - it&apos;s a read-only viewer, not an acceptance gate.
      </p>
      <div className="settings-documents">
        <div className="settings-document-col">
          <DocumentField field="terms" label="Terms and Conditions" editing={editing} />
          <div>
            <SaveButton field="terms" editing={editing} label="Save Terms" />
          </div>
        </div>
        <div className="settings-document-col">
          <DocumentField field="privacy" label="Privacy Policy" editing={editing} />
          <div>
            <SaveButton field="privacy" editing={editing} label="Save Privacy" />
          </div>
        </div>
      </div>
    </SettingsCard>
  );
}
