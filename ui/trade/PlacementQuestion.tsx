// The session controller's question when a batch stops part-way ("… Close them now?"). It is shown
// over whatever screen the user is on, not inside the trade screen (which the shell keeps hidden
// while another screen shows), so that it can be seen and answered wherever the user is.
import { useCallback, useSyncExternalStore } from "react";
import { QuestionDialog } from "./TradeDialogs";
import type { TradeSessions } from "./tradeEnvironment";

export function PlacementQuestion({
  sessions,
}: {
  sessions: Pick<TradeSessions, "subscribe" | "getSnapshot" | "answerConfirmation">;
}) {
  const subscribe = useCallback((listener: () => void) => sessions.subscribe(listener), [sessions]);
  const confirmation = useSyncExternalStore(subscribe, () => sessions.getSnapshot().confirmation);
  if (confirmation === null) return null;
  return <QuestionDialog text={confirmation.text} onAnswer={(yes) => sessions.answerConfirmation(yes)} />;
}
