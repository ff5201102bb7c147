// The editor of one bot catalogue entry, new or existing, shown in place of the list. A live entry
// carries a strategy and its parameters, one control per parameter of the strategy's table.

import { useState } from "react";
import type { ParamField } from "../bots/botParams";
import { paramFields } from "../bots/botParams";
import { SelectBox } from "../shell/SelectBox";
import type { CatalogueEntry } from "../vendor/apiTypes";
import {
  formOf,
  LIVE_STATUS,
  newForm,
  saveBody,
  shownValue,
  statusLabel,
  STATUS_OPTIONS,
  STRATEGY_OPTIONS,
  withStrategy,
  type CatalogueForm,
} from "./catalogueForm";
import { failureText, useConsoleDeps } from "./consoleDeps";
import { EditorFrame } from "./EditorFrame";

export const SAVE_FAILED_TEXT = "Save failed";

function ParamControl({ field, value, onChange }: { field: ParamField; value: unknown; onChange: (value: unknown) => void }) {
  if (field.type === "enum") {
    return (
      <div className="console-field">
        <span>{field.name}</span>
        <SelectBox aria-label={field.name} value={String(value)} onChange={(e) => onChange(String(e.target.value))}>
          {(field.options ?? []).map((option) => (
            <option key={option} value={option}>
              {option}
            </option>
          ))}
        </SelectBox>
      </div>
    );
  }
  if (field.type === "symbol_list") {
    const chosen = Array.isArray(value) ? value.map(String) : [];
    return (
      <fieldset className="console-field console-symbols">
        <legend>{field.name}</legend>
        {(field.options ?? []).map((code) => (
          <label key={code} className="console-check">
            <input
              type="checkbox"
              checked={chosen.includes(code)}
              onChange={(e) => onChange(e.target.checked ? [...chosen, code] : chosen.filter((c) => c !== code))}
            />
            {code}
          </label>
        ))}
      </fieldset>
    );
  }
  return (
    <label>
      {field.name}
      <input
        className="input"
        inputMode="decimal"
        value={typeof value === "string" ? value : String(value)}
        onChange={(e) => onChange(e.target.value)}
      />
    </label>
  );
}

export function CatalogueEditor({
  entry,
  onCancel,
  onSaved,
}: {
  entry: CatalogueEntry | null;
  onCancel: () => void;
  onSaved: () => void;
}) {
  const { api } = useConsoleDeps();
  const isNew = entry === null;
  const [form, setForm] = useState<CatalogueForm>(() => (entry === null ? newForm() : formOf(entry)));
  const [error, setError] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  const set = (change: Partial<CatalogueForm>) => setForm((f) => ({ ...f, ...change }));
  const live = form.status === LIVE_STATUS;

  const save = async () => {
    setError(null);
    const built = saveBody(form, isNew);
    if ("error" in built) {
      setError(built.error);
      return;
    }
    setSaving(true);
    try {
      await (isNew ? api.adminProductCreate(built.body) : api.adminProductUpdate(built.body));
      onSaved();
    } catch (e) {
      setError(failureText(e, SAVE_FAILED_TEXT));
      setSaving(false);
    }
  };

  return (
    <EditorFrame
      title={isNew ? "New bot" : `Edit ${entry.name}`}
      wide
      error={error}
      onCancel={onCancel}
      onSubmit={() => void save()}
    >
      <div className="console-form-row">
        <label>
          {isNew ? "Sku" : "Sku (immutable)"}
          <input className="input" value={form.sku} disabled={!isNew} onChange={(e) => set({ sku: e.target.value })} />
        </label>
        <label>
          Name
          <input className="input" value={form.name} onChange={(e) => set({ name: e.target.value })} />
        </label>
      </div>
      <label>
        Description
        <input className="input" value={form.description} onChange={(e) => set({ description: e.target.value })} />
      </label>
      <div className="console-field">
        <span>Active</span>
        <SelectBox
          aria-label="Active"
          value={form.active ? "yes" : "no"}
          onChange={(e) => set({ active: e.target.value === "yes" })}
        >
          <option value="yes">Listed (users see it)</option>
          <option value="no">Hidden from users</option>
        </SelectBox>
      </div>
      <div className="console-field">
        <span>Status</span>
        <SelectBox aria-label="Status" value={form.status} onChange={(e) => set({ status: String(e.target.value) })}>
          {STATUS_OPTIONS.map((s) => (
            <option key={s.value} value={s.value}>
              {s.label}
            </option>
          ))}
        </SelectBox>
      </div>
      <div className="console-form-row">
        <label>
          Tabler icon name
          <input className="input" placeholder="ti-robot" value={form.icon} onChange={(e) => set({ icon: e.target.value })} />
        </label>
        <label>
          Accent color
          <input
            className="input console-color"
            type="color"
            value={form.accent_color}
            onChange={(e) => set({ accent_color: e.target.value })}
          />
        </label>
      </div>
      {live ? (
        <>
          <div className="console-field">
            <span>Strategy</span>
            <SelectBox
              aria-label="Strategy"
              value={form.strategy_type}
              placeholder="Select a strategy"
              onChange={(e) => setForm((f) => withStrategy(f, String(e.target.value)))}
            >
              {STRATEGY_OPTIONS.map((s) => (
                <option key={s.value} value={s.value}>
                  {s.label}
                </option>
              ))}
            </SelectBox>
          </div>
          <h3 className="console-subtitle">Strategy parameters</h3>
          {paramFields(form.strategy_type).map((field) => (
            <ParamControl
              key={field.name}
              field={field}
              value={shownValue(field, form.params)}
              onChange={(value) => setForm((f) => ({ ...f, params: { ...f.params, [field.name]: value } }))}
            />
          ))}
        </>
      ) : (
        <p className="console-note">
          No strategy is wired up yet for a bot that is {statusLabel(form.status).toLowerCase()}: this entry is a catalogue entry
          only. Switch its status to {statusLabel(LIVE_STATUS)} once its trading logic ships.
        </p>
      )}
      <button type="submit" className="btn btn-primary console-block" disabled={saving}>
        <i className="ti ti-device-floppy" aria-hidden="true" /> {isNew ? "Create bot" : "Save changes"}
      </button>
    </EditorFrame>
  );
}
