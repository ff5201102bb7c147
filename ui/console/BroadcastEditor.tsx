// The editor of one broadcast, new or existing, shown in place of the list. The window's times are
// shown and typed in the operator's local time and sent to the server in UTC.

import { useState } from "react";
import { SelectBox } from "../shell/SelectBox";
import type { BroadcastType } from "../vendor/apiTypes";
import type { AdminBroadcast, BroadcastFields } from "../vendor/apiTypesAdmin";
import { editedTime, wireTime, type EditedTime } from "./broadcastTimes";
import { failureText, useConsoleDeps } from "./consoleDeps";
import { EditorFrame } from "./EditorFrame";

export const REQUIRED_TEXT = "Title and body are required";
export const SAVE_FAILED_TEXT = "Save failed";
export const TITLE_MAX = 160;

const TYPES: readonly { value: BroadcastType; label: string }[] = [
  { value: "promo", label: "Promo" },
  { value: "alert", label: "Alert" },
  { value: "update", label: "Update" },
];

function TimeFields({
  label,
  name,
  value,
  onChange,
}: {
  label: string;
  name: string;
  value: EditedTime;
  onChange: (value: EditedTime) => void;
}) {
  return (
    <fieldset className="console-field">
      <legend>{label}</legend>
      <div className="console-times">
        <input
          className="input"
          type="date"
          aria-label={`${name} date`}
          value={value.date}
          onChange={(e) => onChange({ ...value, date: e.target.value })}
        />
        <input
          className="input"
          type="time"
          aria-label={`${name} time`}
          value={value.time}
          onChange={(e) => onChange({ ...value, time: e.target.value })}
        />
      </div>
    </fieldset>
  );
}

export function BroadcastEditor({
  broadcast,
  onCancel,
  onSaved,
}: {
  broadcast: AdminBroadcast | null;
  onCancel: () => void;
  onSaved: () => void;
}) {
  const { api } = useConsoleDeps();
  const [type, setType] = useState<BroadcastType>(broadcast?.type ?? "update");
  const [title, setTitle] = useState(broadcast?.title ?? "");
  const [body, setBody] = useState(broadcast?.body ?? "");
  const [starts, setStarts] = useState(() => editedTime(broadcast?.starts_at));
  const [ends, setEnds] = useState(() => editedTime(broadcast?.ends_at));
  const [active, setActive] = useState(broadcast?.active ?? true);
  const [error, setError] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);

  const save = async () => {
    setError(null);
    if (title.trim() === "" || body.trim() === "") {
      setError(REQUIRED_TEXT);
      return;
    }
    const fields: BroadcastFields = {
      type,
      title: title.trim(),
      body: body.trim(),
      starts_at: wireTime(starts),
      ends_at: wireTime(ends),
      active,
    };
    setSaving(true);
    try {
      await (broadcast === null ? api.adminBroadcastCreate(fields) : api.adminBroadcastUpdate({ ...fields, id: broadcast.id }));
      onSaved();
    } catch (e) {
      setError(failureText(e, SAVE_FAILED_TEXT));
      setSaving(false);
    }
  };

  return (
    <EditorFrame
      title={broadcast === null ? "New broadcast" : "Edit broadcast"}
      error={error}
      onCancel={onCancel}
      onSubmit={() => void save()}
    >
      <div className="console-field">
        <span>Type</span>
        <SelectBox aria-label="Type" value={type} onChange={(e) => setType(e.target.value as BroadcastType)}>
          {TYPES.map((t) => (
            <option key={t.value} value={t.value}>
              {t.label}
            </option>
          ))}
        </SelectBox>
      </div>
      <label>
        Title
        <input className="input" maxLength={TITLE_MAX} value={title} onChange={(e) => setTitle(e.target.value)} />
      </label>
      <label>
        Body
        <textarea className="input console-textarea" rows={5} value={body} onChange={(e) => setBody(e.target.value)} />
      </label>
      <TimeFields label="Starts (blank = immediately)" name="Start" value={starts} onChange={setStarts} />
      <TimeFields label="Ends (blank = no end)" name="End" value={ends} onChange={setEnds} />
      <label className="console-check">
        <input type="checkbox" checked={active} onChange={(e) => setActive(e.target.checked)} />
        Active
      </label>
      <button type="submit" className="btn btn-primary console-block" disabled={saving}>
        <i className="ti ti-device-floppy" aria-hidden="true" /> Save
      </button>
    </EditorFrame>
  );
}
