// The Varnel account context: who is signed in, their account status, sign-in and sign-out, the
// status refresh and configuration poll, and the operator's viewing as another user.

import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { ShellAccountContext, type ShellAccount } from "../shell/shellSeams";
import { ApiError } from "./apiError";
import type { AccountStatus, AuthAnswer, User } from "./apiTypes";
import {
  asUser,
  clearImpersonation,
  loadImpersonationAdmin,
  loadStatus,
  loadUser,
  saveImpersonation,
  saveStatus,
  saveUser,
  takeImpersonation,
} from "./accountStorage";
import { CONFIG_POLL_MS, STATUS_REFRESH_MS, type AccountValue, type Impersonation } from "./accountModel";
import { getJwt, setJwt } from "./jwt";
import { serverApi } from "./serverApi";

export const AccountContext = createContext<AccountValue | null>(null);

function initialImpersonation(): Impersonation | null {
  const adminUser = loadImpersonationAdmin();
  return adminUser === null ? null : { adminUser };
}

function initialUser(): User | null {
  return getJwt() === null ? null : loadUser();
}

export function AccountProvider({ children }: { children: ReactNode }) {
  const [user, setUserState] = useState<User | null>(initialUser);
  const [accountStatus, setStatusState] = useState<AccountStatus | null>(loadStatus);
  const [impersonating, setImpersonating] = useState<Impersonation | null>(initialImpersonation);
  const [ready, setReady] = useState(false);
  const [configVersion, setConfigVersion] = useState(0);

  // Mirrors of the state for callbacks that must see the latest value without being recreated.
  const userRef = useRef(user);
  const statusRef = useRef(accountStatus);
  const impersonatingRef = useRef(impersonating !== null);
  const configVersionRef = useRef(0);

  const applyUser = useCallback((next: User | null) => {
    userRef.current = next;
    setUserState(next);
    saveUser(next);
  }, []);

  const applyStatus = useCallback((next: AccountStatus | null) => {
    statusRef.current = next;
    setStatusState(next);
    saveStatus(next);
  }, []);

  const logout = useCallback(() => {
    setJwt(null);
    applyUser(null);
    applyStatus(null);
    impersonatingRef.current = false;
    setImpersonating(null);
    clearImpersonation();
  }, [applyUser, applyStatus]);

  const refreshAccountStatus = useCallback(async () => {
    const jwt = getJwt();
    if (jwt === null || impersonatingRef.current) return;
    // An answer for a token that is no longer the stored one (signed out, another user signed in,
    // an impersonation begun meanwhile) belongs to nobody on screen and is dropped.
    const stillCurrent = () => getJwt() === jwt && !impersonatingRef.current;
    try {
      const status = await serverApi.accountStatus();
      if (status !== null && stillCurrent()) applyStatus(status);
    } catch (error) {
      if (error instanceof ApiError && error.status === 401 && stillCurrent()) logout();
    }
  }, [applyStatus, logout]);

  const signIn = useCallback(
    async (answer: AuthAnswer | null): Promise<User> => {
      const signedIn = asUser(answer?.user);
      if (answer === null || !answer.token || signedIn === null) throw new Error("The server sent no account");
      setJwt(answer.token);
      applyUser(signedIn);
      await refreshAccountStatus();
      return signedIn;
    },
    [applyUser, refreshAccountStatus],
  );

  const login = useCallback(
    async (email: string, password: string) => signIn(await serverApi.login(email, password)),
    [signIn],
  );

  const register = useCallback(
    async (email: string, firstName: string, lastName: string, password: string) =>
      signIn(await serverApi.register(email, firstName, lastName, password)),
    [signIn],
  );

  const dismissBroadcast = useCallback(
    async (broadcastId: number) => {
      try {
        await serverApi.broadcastDismiss(broadcastId);
      } catch {
        // Hidden locally all the same; the server shows it again at the next refresh.
      }
      const current = statusRef.current;
      if (current === null) return;
      applyStatus({ ...current, broadcasts: (current.broadcasts ?? []).filter((b) => b.id !== broadcastId) });
    },
    [applyStatus],
  );

  const setFavoriteSymbol = useCallback(
    async (symbol: string) => {
      const current = statusRef.current;
      if (current !== null) applyStatus({ ...current, favorite_symbol: symbol });
      try {
        await serverApi.dashboardFavoriteSymbol(symbol);
      } catch {
        // The local choice stands.
      }
    },
    [applyStatus],
  );

  const startImpersonating = useCallback(
    (viewed: User, jwt: string, status: AccountStatus | null) => {
      const admin = userRef.current;
      if (admin === null) throw new Error("Only a signed-in operator can view as a user");
      impersonatingRef.current = true;
      saveImpersonation(getJwt(), admin);
      setImpersonating({ adminUser: admin });
      setJwt(jwt);
      applyUser(viewed);
      applyStatus(status);
    },
    [applyUser, applyStatus],
  );

  const stopImpersonating = useCallback(() => {
    impersonatingRef.current = false;
    const { adminJwt, adminUser } = takeImpersonation();
    setImpersonating(null);
    setJwt(adminJwt);
    // Without the operator's record the viewed user's record must not stay beside the operator's JWT.
    applyUser(adminUser);
    applyStatus(null);
  }, [applyUser, applyStatus]);

  // Start-up restore: the stored user's status is fetched once before anything is shown.
  const restored = useRef(false);
  useEffect(() => {
    if (restored.current) return;
    restored.current = true;
    void (async () => {
      if (userRef.current !== null) await refreshAccountStatus();
      setReady(true);
    })();
  }, [refreshAccountStatus]);

  // While signed in: the status every 30 minutes and at every window focus, and the configuration
  // version at once and every minute, refreshing the status whenever it rises.
  const signedIn = user !== null;
  useEffect(() => {
    if (!signedIn) return;
    let stopped = false;
    const refresh = () => void refreshAccountStatus();
    const poll = async () => {
      try {
        const answer = await serverApi.metaVersion();
        const version = typeof answer?.config_version === "number" ? answer.config_version : 0;
        if (stopped || version <= configVersionRef.current) return;
        configVersionRef.current = version;
        setConfigVersion(version);
        refresh();
      } catch {
        // The next poll tries again.
      }
    };
    const statusTimer = setInterval(refresh, STATUS_REFRESH_MS);
    const pollTimer = setInterval(() => void poll(), CONFIG_POLL_MS);
    window.addEventListener("focus", refresh);
    void poll();
    return () => {
      stopped = true;
      clearInterval(statusTimer);
      clearInterval(pollTimer);
      window.removeEventListener("focus", refresh);
    };
  }, [signedIn, refreshAccountStatus]);

  const value = useMemo<AccountValue>(
    () => ({
      user,
      accountStatus,
      ready,
      configVersion,
      register,
      login,
      logout,
      refreshAccountStatus,
      dismissBroadcast,
      setFavoriteSymbol,
      impersonating,
      startImpersonating,
      stopImpersonating,
    }),
    [user, accountStatus, ready, configVersion, register, login, logout, refreshAccountStatus, dismissBroadcast, setFavoriteSymbol, impersonating, startImpersonating, stopImpersonating],
  );

  // The shell reads the account through its own narrow view.
  const shellView = useMemo<ShellAccount>(
    () => ({
      user,
      broadcastCount: accountStatus?.broadcasts?.length ?? 0,
      logout,
      impersonating,
      stopImpersonating,
    }),
    [user, accountStatus, logout, impersonating, stopImpersonating],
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
