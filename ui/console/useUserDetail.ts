// One user's detail in the console: loading it, and the runner every action of the page goes
// through (busy while it runs, the detail and the list reloaded after a success, the failure's
// message above the header otherwise).

import { useCallback, useEffect, useRef, useState } from "react";
import type { AdminUserDetail } from "../vendor/apiTypesAdmin";
import { LatestRequest } from "../vendor/latestRequest";
import { failureText, useConsoleDeps } from "./consoleDeps";
import { ACTION_FAILED } from "./userActions";

export const DETAIL_LOAD_FAILED = "Could not load this user.";

export interface UserDetailState {
  detail: AdminUserDetail | null;
  /** The first load failed: there is nothing to show but the way back. */
  loadFailed: boolean;
  error: string | null;
  setError: (text: string | null) => void;
  busy: boolean;
  setBusy: (busy: boolean) => void;
  /** Counts the loads that arrived, so inputs refill from each one. */
  loads: number;
  /**
   * Runs one action. After a success `then` runs when given, else the detail and the list
   * reload; a failure shows its message or `fallback`. Answers whether it succeeded.
   */
  run: (call: () => Promise<unknown>, options?: { fallback?: string; then?: () => void }) => Promise<boolean>;
}

export function useUserDetail(userId: number, onChanged: () => void): UserDetailState {
  const { api } = useConsoleDeps();
  const [detail, setDetail] = useState<AdminUserDetail | null>(null);
  const [loadFailed, setLoadFailed] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [loads, setLoads] = useState(0);
  const latest = useRef(new LatestRequest());
  const shown = useRef(false);

  const load = useCallback(() => {
    const failed = () => {
      if (shown.current) setError(DETAIL_LOAD_FAILED);
      else setLoadFailed(true);
    };
    void latest.current.run(
      () => api.adminUserDetail(userId),
      (answer) => {
        if (answer === null) return failed();
        shown.current = true;
        setDetail(answer);
        setLoads((n) => n + 1);
      },
      failed,
    );
  }, [api, userId]);

  useEffect(() => {
    load();
    const requests = latest.current;
    // A detail left behind must not take answers that arrive after it is gone.
    return () => void requests.begin();
  }, [load]);

  const run = useCallback<UserDetailState["run"]>(
    async (call, options = {}) => {
      setBusy(true);
      setError(null);
      try {
        await call();
      } catch (e) {
        setError(failureText(e, options.fallback ?? ACTION_FAILED));
        setBusy(false);
        return false;
      }
      setBusy(false);
      if (options.then !== undefined) options.then();
      else {
        load();
        onChanged();
      }
      return true;
    },
    [load, onChanged],
  );

  return { detail, loadFailed, error, setError, busy, setBusy, loads, run };
}
