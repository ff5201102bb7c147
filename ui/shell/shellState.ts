// The shell state behind ShellStateContext: theme, advanced mode, navigation, toasts, the symbol
// another screen hands to the trade screen, and whether a manual session is live.

import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import type { ShellState, Theme, ToastFn, ToastId, ToastRecord } from "./shellTypes";
import type { NavId } from "./nav";
import { THEME_KEY, applyTheme, readStoredTheme } from "./theme";
import { TOAST_LIFETIME_MS, newToastId, withToast, withoutToast } from "./toasts";

export const ADVANCED_MODE_KEY = "varnel_advanced_mode";

function readAdvancedMode(): boolean {
  try {
    return localStorage.getItem(ADVANCED_MODE_KEY) === "1";
  } catch {
    return false;
  }
}

function store(key: string, value: string): void {
  try {
    localStorage.setItem(key, value);
  } catch {
    // Storage full or unavailable: the setting still applies for this run.
  }
}

export function useShellStateModel(): ShellState {
  const [theme, setThemeState] = useState<Theme>(() => readStoredTheme(localStorage));
  const [advancedMode, setAdvancedModeState] = useState<boolean>(readAdvancedMode);
  const [nav, setNav] = useState<NavId>("dashboard");
  const [toasts, setToasts] = useState<ToastRecord[]>([]);
  const [pendingSymbol, setPendingSymbol] = useState<string | null>(null);
  const [anyLiveSession, setAnyLiveSession] = useState(false);
  // Expiry timers by toast id: a replaced toast gets a fresh lifetime, not its predecessor's.
  const timers = useRef(new Map<ToastId, ReturnType<typeof setTimeout>>());

  useEffect(() => {
    applyTheme(document.documentElement, theme);
  }, [theme]);

  useEffect(() => {
    const pending = timers.current;
    return () => {
      for (const timer of pending.values()) clearTimeout(timer);
      pending.clear();
    };
  }, []);

  const setTheme = useCallback((next: Theme) => {
    setThemeState(next);
    store(THEME_KEY, next);
  }, []);

  const setAdvancedMode = useCallback((on: boolean) => {
    setAdvancedModeState(on);
    store(ADVANCED_MODE_KEY, on ? "1" : "0");
  }, []);

  const clearTimer = useCallback((id: ToastId) => {
    const timer = timers.current.get(id);
    if (timer !== undefined) {
      clearTimeout(timer);
      timers.current.delete(id);
    }
  }, []);

  const dismissToast = useCallback(
    (id: ToastId) => {
      clearTimer(id);
      setToasts((list) => withoutToast(list, id));
    },
    [clearTimer],
  );

  const toast = useCallback<ToastFn>(
    (msg, kind = "info", options = {}) => {
      const id = options.id ?? newToastId();
      clearTimer(id);
      setToasts((list) => withToast(list, { id, msg, kind, sound: options.sound === true }));
      if (options.persistent !== true) {
        timers.current.set(
          id,
          setTimeout(() => {
            timers.current.delete(id);
            setToasts((list) => withoutToast(list, id));
          }, TOAST_LIFETIME_MS),
        );
      }
      return id;
    },
    [clearTimer],
  );

  return useMemo(
    () => ({
      theme,
      setTheme,
      advancedMode,
      setAdvancedMode,
      nav,
      setNav,
      toasts,
      toast,
      dismissToast,
      pendingSymbol,
      setPendingSymbol,
      anyLiveSession,
      setAnyLiveSession,
    }),
    [theme, setTheme, advancedMode, setAdvancedMode, nav, toasts, toast, dismissToast, pendingSymbol, anyLiveSession],
  );
}
