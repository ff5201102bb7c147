// The broker connection's state: the session (login, restore, switch, logout), the connection
// health with its notices, and the balances. Returned as three values, each kept stable while its
// own part is unchanged, so BrokerProvider can hand each to its own context.

import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { serverApi } from "../vendor/serverApi";
import { BALANCE_WATCHDOG_MS, BalanceStream, withBalanceValue } from "./balances";
import { httpBrokerRest } from "./brokerRest";
import { BrokerSession, type SessionFlags, type SessionUser } from "./brokerSession";
import {
  AccountSwitchWatch,
  HEARTBEAT_INTERVAL_MS,
  OFFLINE_TOAST_ID,
  RESTORED_MESSAGE,
  connectionStateOf,
  heartbeat,
  noticeActions,
} from "./connectionHealth";
import { DERIV_CLIENT_ID } from "./constants";
import { completeFromCallback } from "./deepLinkLogin";
import { derivWs } from "./derivWs";
import { finishLoginFromText, finishLoginFromUrl, startBrokerLogin, watchDeepLinks } from "./login";
import type {
  AuthRecord,
  Balances,
  BrokerBalancesValue,
  BrokerEnvironment,
  BrokerHealthValue,
  BrokerSessionValue,
  ConnectionHealth,
  WsStatus,
} from "./sessionTypes";
import { hostTokenVault } from "./tokenVault";

const NO_FLAGS: Required<SessionFlags> = { reconcilePending: false, restoring: false, sessionExpired: false };

function currentlyOnline(): boolean {
  return typeof navigator === "undefined" ? true : navigator.onLine;
}

export interface BrokerConnection {
  session: BrokerSessionValue;
  health: BrokerHealthValue;
  balances: BrokerBalancesValue;
}

export function useBrokerConnection(environment: BrokerEnvironment): BrokerConnection {
  const user = environment.user;
  const [auth, setAuth] = useState<AuthRecord | null>(null);
  const [activeLogin, setActiveLogin] = useState<string | null>(null);
  const [balances, setBalances] = useState<Balances>({});
  const [flags, setFlags] = useState<Required<SessionFlags>>(NO_FLAGS);
  const [wsStatus, setWsStatus] = useState<WsStatus>(derivWs.status);
  const [hasEverConnected, setHasEverConnected] = useState(derivWs.status === "connected");
  const [socketOpens, setSocketOpens] = useState(0);
  const [browserOnline, setBrowserOnline] = useState(currentlyOnline);
  const [heartbeatOk, setHeartbeatOk] = useState(true);

  // The session reads the latest user and environment through refs; it lives as long as the provider.
  const userRef = useRef<SessionUser | null>(user);
  userRef.current = user;
  const envRef = useRef(environment);
  envRef.current = environment;

  const balanceStream = useRef<BalanceStream | null>(null);
  balanceStream.current ??= new BalanceStream({
    socket: derivWs,
    update: (change) => setBalances(change),
    telemetry: (event, details) => serverApi.telemetryLog(event, details),
  });
  const stream = balanceStream.current;

  const sessionRef = useRef<BrokerSession | null>(null);
  sessionRef.current ??= new BrokerSession({
    clientId: DERIV_CLIENT_ID,
    vault: hostTokenVault,
    rest: httpBrokerRest,
    socket: derivWs,
    vendor: {
      derivBind: (accounts, accessToken) => serverApi.derivBind(accounts, accessToken),
      derivSync: (loginid, real, currency, demo) => serverApi.derivSync(loginid, real, currency, demo),
      derivDisconnect: () => serverApi.derivDisconnect(),
      telemetryLog: (event, details) => serverApi.telemetryLog(event, details),
    },
    storage: localStorage,
    user: () => userRef.current,
    simAccount: () => envRef.current.simAccount,
    view: {
      setAuth,
      setActiveLogin,
      setBalances: (map) => setBalances(map),
      setFlags: (patch) => setFlags((f) => ({ ...f, ...patch })),
      toast: (msg, kind, options) => envRef.current.notify(msg, kind, options),
      dismissToast: (id) => envRef.current.dismissNotice(id),
      goToDashboard: () => envRef.current.goToDashboard(),
      startBalanceStream: (count) => void stream.start(count),
      stopBalanceStream: () => stream.stop(),
    },
  });
  const session = sessionRef.current;

  const switchWatch = useRef<AccountSwitchWatch | null>(null);
  switchWatch.current ??= new AccountSwitchWatch();
  const switching = switchWatch.current;
  // Taken with each status, so the notices judge a status by the switch as it stood then.
  const [switchGap, setSwitchGap] = useState(false);

  // Socket status.
  useEffect(
    () =>
      derivWs.onStatus((status) => {
        switching.onStatus(status);
        setSwitchGap(switching.active);
        setWsStatus(status);
        if (status === "connected") {
          setHasEverConnected(true);
          setSocketOpens((n) => n + 1);
        }
      }),
    [switching],
  );

  // Network status.
  useEffect(() => {
    const up = () => setBrowserOnline(true);
    const down = () => setBrowserOnline(false);
    window.addEventListener("online", up);
    window.addEventListener("offline", down);
    return () => {
      window.removeEventListener("online", up);
      window.removeEventListener("offline", down);
    };
  }, []);

  // Heartbeat and balance watchdog, for the life of the context.
  useEffect(() => {
    let alive = true;
    const beat = () =>
      void heartbeat(derivWs).then((ok) => {
        if (alive && ok !== null) setHeartbeatOk(ok);
      });
    beat();
    const beatTimer = setInterval(beat, HEARTBEAT_INTERVAL_MS);
    const watchdog = setInterval(() => void stream.check(), BALANCE_WATCHDOG_MS);
    return () => {
      alive = false;
      clearInterval(beatTimer);
      clearInterval(watchdog);
    };
  }, [stream]);

  const connectionState: ConnectionHealth = connectionStateOf(wsStatus, browserOnline, heartbeatOk);

  // Persistent notices while trading is cut off.
  const previousState = useRef<ConnectionHealth>(connectionState);
  const offlineShown = useRef(false);
  useEffect(() => {
    const out = noticeActions({
      state: connectionState,
      previous: previousState.current,
      browserOnline,
      hasSession: auth !== null,
      hasEverConnected,
      offlineShown: offlineShown.current,
      switching: switchGap,
    });
    previousState.current = connectionState;
    offlineShown.current = out.offlineShown;
    const { notify, dismissNotice } = envRef.current;
    for (const action of out.actions) {
      if (action.kind === "show-offline") notify(action.message, "bad", { id: OFFLINE_TOAST_ID, persistent: true });
      else if (action.kind === "dismiss-offline") dismissNotice(OFFLINE_TOAST_ID);
      else notify(RESTORED_MESSAGE, "good");
    }
    // hasEverConnected is read, not watched: the notices follow the state, the network and the session.
    // eslint-disable-next-line react-hooks/exhaustive-deps -- see above
  }, [connectionState, browserOnline, auth, switchGap]);

  // Connectivity back while no session: try the stored one again.
  const wasOnline = useRef(browserOnline);
  useEffect(() => {
    const back = !wasOnline.current && browserOnline;
    wasOnline.current = browserOnline;
    if (back && auth === null && !flags.sessionExpired && !flags.reconcilePending) void session.restoreSession();
  }, [browserOnline, auth, flags.sessionExpired, flags.reconcilePending, session]);

  // Vendor sign-out closes the broker session; its stored keys stay for the next sign-in.
  const previousUser = useRef(user);
  useEffect(() => {
    if (previousUser.current !== null && user === null) session.closeBrokerSession();
    previousUser.current = user;
  }, [user, session]);

  // Deep-link completion of a pending login, set up again when the signed-in user's name changes.
  const userName = user?.name ?? null;
  useEffect(() => {
    let ended = false;
    let release: (() => void) | null = null;
    void watchDeepLinks((url) => {
      void completeFromCallback(url, {
        adopt: (link) => session.adoptTokenSet(() => finishLoginFromUrl(link, DERIV_CLIENT_ID)),
        toast: (msg, kind, options) => envRef.current.notify(msg, kind, options),
        userName,
      });
    }).then((r) => {
      if (ended) r();
      else release = r;
    });
    return () => {
      ended = true;
      release?.();
    };
  }, [userName, session]);

  const beginLogin = useCallback(() => startBrokerLogin(DERIV_CLIENT_ID), []);
  const completeLogin = useCallback(
    (text: string) => session.adoptTokenSet(() => finishLoginFromText(text, DERIV_CLIENT_ID)),
    [session],
  );
  const restoreSession = useCallback(() => session.restoreSession(), [session]);
  const switchAccount = useCallback(
    async (loginId: string) => {
      switching.begin();
      try {
        await session.switchAccount(loginId);
      } finally {
        switching.end();
      }
    },
    [session, switching],
  );
  const logout = useCallback(() => session.logout(), [session]);
  const disconnectDeriv = useCallback(() => session.disconnectDeriv(), [session]);
  const refreshBalance = useCallback((loginId: string) => stream.refresh(loginId), [stream]);
  const setBalanceValue = useCallback(
    (loginId: string, value: number | string | null) => setBalances((map) => withBalanceValue(map, loginId, value)),
    [],
  );

  const sessionValue = useMemo<BrokerSessionValue>(
    () => ({
      auth,
      activeLogin,
      beginLogin,
      completeLogin,
      restoreSession,
      switchAccount,
      logout,
      disconnectDeriv,
      derivReconcilePending: flags.reconcilePending,
      derivRestoring: flags.restoring,
      derivSessionExpired: flags.sessionExpired,
    }),
    [auth, activeLogin, beginLogin, completeLogin, restoreSession, switchAccount, logout, disconnectDeriv, flags],
  );
  const health = useMemo<BrokerHealthValue>(
    () => ({ wsStatus, connectionState, hasEverConnected, browserOnline, socketOpens }),
    [wsStatus, connectionState, hasEverConnected, browserOnline, socketOpens],
  );
  const balanceValue = useMemo<BrokerBalancesValue>(
    () => ({ balances, refreshBalance, setBalanceValue }),
    [balances, refreshBalance, setBalanceValue],
  );
  return useMemo(() => ({ session: sessionValue, health, balances: balanceValue }), [sessionValue, health, balanceValue]);
}
