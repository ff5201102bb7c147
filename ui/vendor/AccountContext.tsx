// The Varnel account context: AccountStore (accountStore.ts) holds the account and its logic; the
// provider reads it through useSyncExternalStore, starts it for as long as it is mounted, and
// gives the shell its narrow view.

import { createContext, useContext, useEffect, useMemo, useState, useSyncExternalStore, type ReactNode } from "react";
import { ShellAccountContext, type ShellAccount } from "../shell/shellSeams";
import type { AccountValue } from "./accountModel";
import { AccountStore } from "./accountStore";

export const AccountContext = createContext<AccountValue | null>(null);

export function AccountProvider({ store: given, children }: { store?: AccountStore; children: ReactNode }) {
  const [store] = useState(() => given ?? new AccountStore());
  const snapshot = useSyncExternalStore(store.subscribe, store.getSnapshot);
  useEffect(() => store.start(), [store]);

  const value = useMemo<AccountValue>(
    () => ({
      ...snapshot,
      register: store.register,
      login: store.login,
      logout: store.logout,
      refreshAccountStatus: store.refreshAccountStatus,
      dismissBroadcast: store.dismissBroadcast,
      setFavoriteSymbol: store.setFavoriteSymbol,
      startImpersonating: store.startImpersonating,
      stopImpersonating: store.stopImpersonating,
    }),
    [snapshot, store],
  );

  // The shell reads the account through its own narrow view.
  const { user, accountStatus, impersonating } = snapshot;
  const shellView = useMemo<ShellAccount>(
    () => ({
      user,
      broadcastCount: accountStatus?.broadcasts?.length ?? 0,
      logout: store.logout,
      impersonating,
      stopImpersonating: store.stopImpersonating,
    }),
    [user, accountStatus, impersonating, store],
  );

  return (
    <AccountContext.Provider value={value}>
      <ShellAccountContext.Provider value={shellView}>{children}</ShellAccountContext.Provider>
    </AccountContext.Provider>
  );
}

export function useAccount(): AccountValue {
  const value = useContext(AccountContext);
  if (value === null) throw new Error("useAccount must be used inside AccountProvider");
  return value;
}
