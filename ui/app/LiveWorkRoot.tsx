// Where the live trades, the bot and the questions about them meet, above every screen: it gives
// the shell its view of what is live (the manual sessions of the trade root and the attached bot),
// shows the session controller's mid-batch question wherever the user is, and asks before the
// window closes while trades are live or a bot runs.
import { useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { useBots } from "../bots/botContext";
import { LiveWorkDialog } from "../shell/LiveWorkDialog";
import { ShellLiveTradesContext, hasLiveWork, type ShellLiveTradesSummary } from "../shell/shellSeams";
import { PlacementQuestion } from "../trade/PlacementQuestion";
import { useTradeEnvironment } from "../trade/tradeEnvironment";
import { setCloseQuestion } from "./closeQuestion";
import { liveWorkSeam, type BotWorkSource, type LiveWorkScope } from "./liveTradesSeam";

/** The bot context's latest snapshot, readable outside React and heard when it changes. */
function useBotSource(): BotWorkSource {
  const { activeBot, stopBot } = useBots();
  const state = useRef({ bot: activeBot, stopBot, listeners: new Set<() => void>() });
  const source = useMemo<BotWorkSource>(
    () => ({
      current: () => state.current.bot,
      stop: (reason) => state.current.stopBot(reason),
      subscribe: (listener) => {
        state.current.listeners.add(listener);
        return () => void state.current.listeners.delete(listener);
      },
    }),
    [],
  );
  useEffect(() => {
    state.current.stopBot = stopBot;
  }, [stopBot]);
  useEffect(() => {
    state.current.bot = activeBot;
    for (const listener of [...state.current.listeners]) listener();
  }, [activeBot]);
  return source;
}

interface CloseAsk {
  live: ShellLiveTradesSummary;
  answer: (close: boolean) => void;
}

export function LiveWorkRoot({ children }: { children: ReactNode }) {
  const env = useTradeEnvironment();
  const bot = useBotSource();
  const sessions = env?.sessions ?? null;
  const scope = useRef<LiveWorkScope>({ loginId: null, simulated: false });
  useEffect(() => {
    scope.current = { loginId: env?.loginId ?? null, simulated: env?.simulated ?? false };
  }, [env?.loginId, env?.simulated]);

  const live = useMemo(() => liveWorkSeam(sessions, bot, () => scope.current), [sessions, bot]);

  // The question before the window closes; the pending one is answered again by a new request.
  const [closeAsk, setCloseAsk] = useState<CloseAsk | null>(null);
  useEffect(
    () =>
      setCloseQuestion(() => {
        const summary = live.summary("leave");
        if (!hasLiveWork(summary)) return null;
        return new Promise<boolean>((resolve) => setCloseAsk({ live: summary, answer: resolve }));
      }),
    [live],
  );
  const answerClose = (close: boolean) => {
    closeAsk?.answer(close);
    setCloseAsk(null);
  };
  // Leaving the application (signed out meanwhile) leaves nothing to ask about: the close goes on.
  const pendingClose = useRef<CloseAsk | null>(null);
  useEffect(() => {
    pendingClose.current = closeAsk;
  }, [closeAsk]);
  useEffect(() => () => pendingClose.current?.answer(true), []);

  return (
    <ShellLiveTradesContext.Provider value={live}>
      {children}
      {sessions !== null && <PlacementQuestion sessions={sessions} />}
      {closeAsk !== null && (
        <LiveWorkDialog
          action="close"
          live={closeAsk.live}
          onCancel={() => answerClose(false)}
          onConfirm={() => answerClose(true)}
          onCloseAll={live.closeAll}
        />
      )}
    </ShellLiveTradesContext.Provider>
  );
}
