// The narrow views of the account and support contexts that the shell reads. AccountProvider
// (ui/vendor/AccountContext.tsx) provides the account view; the support context fills its view
// when it lands. Without a provider they report "nobody signed in" and "nothing new", which is
// what the shell's own tests render against.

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
