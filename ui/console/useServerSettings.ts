// The state of the console's settings page: the server's answer, the fields as the operator types
// them, one busy flag per save button, the shared error line and the releases-cache button.
//
// A save refreshes only its own field from the next answer, so edits waiting in other cards are
// kept. Saves can finish close together and their reloads overlap; only the newest answer is used,
// and it refreshes every field saved since the last answer shown.

import { useCallback, useEffect, useRef, useState } from "react";
import type { AdminSettingsAnswer } from "../vendor/apiTypesAdmin";
import { LatestRequest } from "../vendor/latestRequest";
import { failureText, useConsoleDeps } from "./consoleDeps";
import {
  EMPTY_FIELDS,
  planSave,
  refill,
  SAVE_FAILED,
  SETTING_FIELDS,
  TERMS_CONFIRM,
  type SettingField,
  type SettingFields,
} from "./settingsForm";

export const LOAD_FAILED_TEXT = "Could not load settings.";
export const CACHE_CLEAR_FAILED = "Cache clear failed";

export type CacheState = "idle" | "clearing" | "cleared";

export interface ServerSettingsState {
  /** The last answer shown, or null before the first. */
  answer: AdminSettingsAnswer | null;
  /** Whether the first load failed (nothing to show but the failure). */
  loadFailed: boolean;
  error: string | null;
  fields: SettingFields;
  setField: (field: SettingField, text: string) => void;
  saving: ReadonlySet<SettingField>;
  save: (field: SettingField) => Promise<void>;
  cache: CacheState;
  clearCache: () => Promise<void>;
}

export function useServerSettings(): ServerSettingsState {
  const { api, dialogs } = useConsoleDeps();
  const [answer, setAnswer] = useState<AdminSettingsAnswer | null>(null);
  const [loadFailed, setLoadFailed] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [fields, setFields] = useState<SettingFields>(EMPTY_FIELDS);
  const [saving, setSaving] = useState<ReadonlySet<SettingField>>(new Set());
  const [cache, setCache] = useState<CacheState>("idle");
  const latest = useRef(new LatestRequest());
  // Fields to take from the next answer shown: all of them at first, then the ones just saved.
  const toRefill = useRef(new Set<SettingField>(SETTING_FIELDS));
  const shown = useRef<AdminSettingsAnswer | null>(null);

  const load = useCallback(() => {
    void latest.current.run(
      () => api.adminSettingsGet(),
      (value) => {
        if (value === null) return;
        const fresh = [...toRefill.current];
        toRefill.current.clear();
        shown.current = value;
        setAnswer(value);
        setLoadFailed(false);
        setFields((current) => refill(current, value, fresh));
      },
      () => {
        if (shown.current === null) setLoadFailed(true);
        else setError(LOAD_FAILED_TEXT);
      },
    );
  }, [api]);

  useEffect(() => {
    load();
    const requests = latest.current;
    return () => void requests.begin();
  }, [load]);

  const setField = useCallback((field: SettingField, text: string) => {
    setFields((current) => ({ ...current, [field]: text }));
  }, []);

  const mark = (field: SettingField, busy: boolean) =>
    setSaving((current) => {
      const next = new Set(current);
      if (busy) next.add(field);
      else next.delete(field);
      return next;
    });

  const save = async (field: SettingField) => {
    setError(null);
    const plan = planSave(field, fields[field]);
    if ("refused" in plan) {
      setError(plan.refused);
      return;
    }
    // Unchanged terms publish no new version, so there is nobody to warn.
    if (field === "terms" && fields.terms !== shown.current?.documents.terms.content && !dialogs.confirm(TERMS_CONFIRM)) return;
    mark(field, true);
    try {
      await api.adminSettingsUpdate(plan.update);
      toRefill.current.add(field);
      load();
    } catch (failure) {
      setError(failureText(failure, SAVE_FAILED));
    } finally {
      mark(field, false);
    }
  };

  const clearCache = async () => {
    setCache("clearing");
    setError(null);
    try {
      await api.adminReleasesCacheClear();
      setCache("cleared");
    } catch (failure) {
      setCache("idle");
      setError(failureText(failure, CACHE_CLEAR_FAILED));
    }
  };

  return { answer, loadFailed, error, fields, setField, saving, save, cache, clearCache };
}
