// The lists of the history tab, held by the trade screen from its start so that they are ready
// whenever the positions screen opens: the trade history (reloaded on "varnel-trade-history"), the
// local journal (reloaded on "varnel-sessions") and the server's journal (loaded while signed in),
// merged for display.
import { useEffect, useMemo, useState, useSyncExternalStore } from "react";
import { useShellAccount } from "../shell/shellSeams";
import { loadSessions, loadTradeHistory, onSessionsChange, onTradeHistoryChange } from "../trading/journal";
import { mergeJournals } from "../trading/journalMerge";
import type { SessionRecord, TradeRecord } from "../trading/types";
import { serverJournal as defaultServerJournal, type ServerJournal } from "./serverJournal";

export interface HistoryData {
  tradeHistory: readonly TradeRecord[];
  /** Server and local journal together, each session once, newest first. */
  sessions: readonly SessionRecord[];
}

export function useHistoryData(server: ServerJournal = defaultServerJournal): HistoryData {
  const { user } = useShellAccount();
  const userId = user?.id ?? null;
  const [tradeHistory, setTradeHistory] = useState<TradeRecord[]>(loadTradeHistory);
  const [localSessions, setLocalSessions] = useState<SessionRecord[]>(loadSessions);

  useEffect(() => onTradeHistoryChange(() => setTradeHistory(loadTradeHistory())), []);
  useEffect(() => onSessionsChange(() => setLocalSessions(loadSessions())), []);

  // Another user's journal never shows; a failed load keeps what is shown.
  useEffect(() => {
    server.clear();
    if (userId !== null) server.reload().catch(() => {});
  }, [server, userId]);
  const serverList = useSyncExternalStore(server.subscribe, server.get);

  const sessions = useMemo(() => mergeJournals(serverList, localSessions), [serverList, localSessions]);
  return { tradeHistory, sessions };
}
