// The support context: mounted once the account gate has passed, it polls the support chat for
// the whole application, offers the chat's state and operations to the support and settings
// screens, and fills the shell's support view (the sidebar's unread badge, the toasts' mute).

import { createContext, useContext, useEffect, useMemo, useState, useSyncExternalStore, type ReactNode } from "react";
import { ShellSupportContext, type ShellSupport } from "../shell/shellSeams";
import { playSound } from "../shell/sound";
import { serverApi } from "../vendor/serverApi";
import { SupportStore, type SupportDeps, type SupportState } from "./supportStore";

export interface SupportValue extends SupportState {
  setMuted: SupportStore["setMuted"];
  send: SupportStore["send"];
  markRead: SupportStore["markRead"];
  refreshConversations: SupportStore["refreshConversations"];
  createConversation: SupportStore["createConversation"];
  renameConversation: SupportStore["renameConversation"];
}

export const SupportContext = createContext<SupportValue | null>(null);

export const browserSupportDeps = (): SupportDeps => ({
  api: serverApi,
  storage: localStorage,
  play: playSound,
  timers: {
    setInterval: (fn, ms) => window.setInterval(fn, ms),
    clearInterval: (handle) => window.clearInterval(handle as number),
  },
});

export function SupportProvider({ deps, children }: { deps?: SupportDeps; children: ReactNode }) {
  const [store] = useState(() => new SupportStore(deps ?? browserSupportDeps()));
  useEffect(() => store.start(), [store]);
  const state = useSyncExternalStore(store.subscribe, store.getState);

  const value = useMemo<SupportValue>(
    () => ({
      ...state,
      setMuted: store.setMuted,
      send: store.send,
      markRead: store.markRead,
      refreshConversations: store.refreshConversations,
      createConversation: store.createConversation,
      renameConversation: store.renameConversation,
    }),
    [state, store],
  );
  const shellView = useMemo<ShellSupport>(
    () => ({ unread: state.unreadCount, muted: state.muted, setMuted: store.setMuted }),
    [state.unreadCount, state.muted, store],
  );

  return (
    <SupportContext.Provider value={value}>
      <ShellSupportContext.Provider value={shellView}>{children}</ShellSupportContext.Provider>
    </SupportContext.Provider>
  );
}

export function useSupport(): SupportValue {
  const value = useContext(SupportContext);
  if (value === null) throw new Error("useSupport must be used inside SupportProvider");
  return value;
}
