// Where the manual trade sessions meet the rest of the application. One session controller lives
// per signed-in Varnel user and broker session, for as long as the shell does (so sessions keep
// being watched whatever screen is shown); it gets its engine by the user's role, the balances and
// toasts of the broker and shell contexts, the sounds, the journal and the running-session store.
// The trade screen reads it, with the account in use and the connection, through its environment.
import { useContext, useEffect, useMemo, useRef, type ReactNode } from "react";
import { useBrokerBalances, useBrokerHealth, useBrokerSession } from "../broker/BrokerContext";
import { derivWs } from "../broker/derivWs";
import { subscribeTicks } from "../market/priceFeed";
import { forceSimSpike, subscribeSimTicks } from "../market/simMarket";
import { useShellState } from "../shell/ShellStateContext";
import { TradeEnvironmentContext, type TradeEnvironment } from "../trade/tradeEnvironment";
import { activeSessionStore } from "../trading/activeSessions";
import { appendSession, appendTradeHistory } from "../trading/journal";
import { liveEngine } from "../trading/liveEngine";
import type { MultiplierClient } from "../trading/marketChoice";
import { serverJournal } from "../positions/serverJournal";
import { ManualSessions } from "../trading/manualSessions";
import type { ManualSessionsDeps } from "../trading/manualSessionTypes";
import { simEngine } from "../trading/simEngine";
import { playCloseSound, playPlacementChime } from "../trading/sounds";
import { AccountContext } from "../vendor/AccountContext";
import { tradingApi } from "../vendor/serverApiTrading";
import { sharedContractBook } from "./sharedContractBook";

const multiplierClient: MultiplierClient = { send: (request) => derivWs.send(request) };

/** What the controller reads at the moment it needs it; refreshed on every render of the root. */
interface Current {
  simulated: boolean;
  signedIn: boolean;
  loginId: string | null;
  balance: number;
  connectionState: TradeEnvironment["connectionState"];
  setBalanceValue: (loginId: string, value: number) => void;
  refreshBalance: (loginId: string) => Promise<void>;
  toast: ReturnType<typeof useShellState>["toast"];
  setAnyLiveSession: (live: boolean) => void;
}

export function sessionDeps(current: { readonly current: Current }): ManualSessionsDeps {
  const now = () => current.current;
  return {
    engine: () => (now().simulated ? simEngine : liveEngine),
    isSimulated: () => now().simulated,
    loginId: () => now().loginId,
    getBalance: () => now().balance,
    setBalance: (balance) => {
      const { loginId, setBalanceValue } = now();
      if (loginId !== null) setBalanceValue(loginId, balance);
    },
    refreshBalance: () => {
      const { loginId, refreshBalance } = now();
      if (loginId !== null) void refreshBalance(loginId).catch(() => {});
    },
    setSimBalances: (account) => {
      const { setBalanceValue } = now();
      setBalanceValue(account.real_loginid, account.real_balance);
      setBalanceValue(account.demo_loginid, account.demo_balance);
    },
    toast: (message, kind, options) => void now().toast(message, kind, { sound: options?.sound === true }),
    playPlacementChime,
    playCloseSound,
    journal: {
      appendTradeHistory,
      appendSession,
      // Appending announces the change to the history views already.
      journalReloaded: () => {},
      // The history view shows the server's journal; this load replaces what it holds.
      reloadServerJournal: () => serverJournal.reload(),
      isSignedIn: () => now().signedIn,
    },
    runningSessions: activeSessionStore(),
    demoSignals: {
      get: async () => (await tradingApi.demoTriggerGet()) ?? { trigger: null },
      consume: (id) => tradingApi.demoTriggerConsume(id),
    },
    forceSimSpike,
    connectionState: () => now().connectionState,
    setAnyLiveSession: (live) => now().setAnyLiveSession(live),
    book: sharedContractBook,
  };
}

export function TradeRoot({ children }: { children: ReactNode }) {
  const account = useContext(AccountContext);
  const { auth, activeLogin } = useBrokerSession();
  const { connectionState, browserOnline, socketOpens } = useBrokerHealth();
  const { balances, refreshBalance, setBalanceValue } = useBrokerBalances();
  const { toast, setAnyLiveSession } = useShellState();

  const user = account?.user ?? null;
  const simulated = user?.role === "demo";
  const loginId = activeLogin ?? auth?.loginid ?? null;
  const entry = loginId !== null ? balances[loginId] : undefined;
  const listed = auth?.account_list.find((a) => a.loginid === loginId);
  const brokerVirtual = listed?.is_virtual ?? auth?.is_virtual ?? false;
  const currency = entry?.currency || listed?.currency || "USD";
  const balance = entry?.balance ?? 0;

  const current = useRef<Current>(null as unknown as Current);
  current.current = {
    simulated,
    signedIn: user !== null,
    loginId,
    balance,
    connectionState,
    setBalanceValue,
    refreshBalance,
    toast,
    setAnyLiveSession,
  };

  // A new controller for another user or another broker session; switching between the accounts of
  // one session keeps it (it follows the login in use itself).
  const owner =
    user !== null && auth !== null
      ? `${user.id}|${simulated ? "sim" : "live"}|${auth.account_list.map((a) => a.loginid).join(",")}`
      : null;
  const sessions = useMemo(() => (owner === null ? null : new ManualSessions(sessionDeps(current))), [owner]);

  useEffect(() => {
    if (sessions === null) return undefined;
    sessions.start();
    return () => sessions.stop();
  }, [sessions]);

  useEffect(() => {
    sessions?.connectionStateChanged(connectionState, socketOpens);
  }, [sessions, connectionState, socketOpens]);

  const environment = useMemo<TradeEnvironment | null>(
    () =>
      sessions === null
        ? null
        : {
            sessions,
            engine: simulated ? simEngine : liveEngine,
            simulated,
            brokerVirtual,
            loginId,
            currency,
            balance,
            connectionState,
            browserOnline,
            multipliers: multiplierClient,
            subscribeTicks: simulated ? subscribeSimTicks : subscribeTicks,
          },
    [sessions, simulated, brokerVirtual, loginId, currency, balance, connectionState, browserOnline],
  );

  // What is live reaches the shell through LiveWorkRoot, with the bot.
  return <TradeEnvironmentContext.Provider value={environment}>{children}</TradeEnvironmentContext.Provider>;
}
