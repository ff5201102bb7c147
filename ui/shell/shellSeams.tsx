// Seams for the contexts that the shell reads but that are not built yet. The account context
// (vendor user, broadcasts, logout, impersonation) and the support context (unread count, mute)
// fill these when they land, either by providing the two contexts below from their own providers
// or by replacing the hook bodies; until then they report "nobody signed in" and "nothing new".

import { createContext, useContext } from "react";

export interface ShellUser {
  id: number;
  name?: string;
  email?: string;
  role?: string;
}

export interface ShellAccount {
  user: ShellUser | null;
  /** Number of the account status's broadcasts, shown as the dashboard badge. */
  broadcastCount: number;
  logout: () => void;
  /** The operator's own record while viewing the application as `user`, else null. */
  impersonating: { adminUser: ShellUser } | null;
  stopImpersonating: () => void;
}

export interface ShellSupport {
  unread: number;
  muted: boolean;
}

export const NO_ACCOUNT: ShellAccount = {
  user: null,
  broadcastCount: 0,
  logout: () => {},
  impersonating: null,
  stopImpersonating: () => {},
};

export const NO_SUPPORT: ShellSupport = { unread: 0, muted: false };

export const ShellAccountContext = createContext<ShellAccount>(NO_ACCOUNT);
export const ShellSupportContext = createContext<ShellSupport>(NO_SUPPORT);

export function useShellAccount(): ShellAccount {
  return useContext(ShellAccountContext);
}

export function useShellSupport(): ShellSupport {
  return useContext(ShellSupportContext);
}
