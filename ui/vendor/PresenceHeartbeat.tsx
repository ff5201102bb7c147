// Tells the server that this device is online: a beat at once and every 45 seconds with the
// active/idle state and a summary of the broker accounts. Renders nothing.

import { useEffect, useRef } from "react";
import { useBrokerBalances, useBrokerSession } from "../broker/BrokerContext";
import { getDeviceId } from "./device";
import { sendBeat } from "./goodbye";
import { getJwt } from "./jwt";
import { brokerSummary, PRESENCE_BEAT_MS, presenceState } from "./presence";
import { serverApi } from "./serverApi";

export function PresenceHeartbeat({ active }: { active: boolean }) {
  const { auth } = useBrokerSession();
  const { balances } = useBrokerBalances();
  // The latest broker state, read at each beat without restarting the timer.
  const broker = useRef({ auth, balances });
  broker.current = { auth, balances };

  useEffect(() => {
    if (!active) return;
    let hiddenSince: number | null = document.visibilityState === "hidden" ? Date.now() : null;
    const onVisibility = () => {
      if (document.visibilityState === "hidden") hiddenSince ??= Date.now();
      else hiddenSince = null;
    };
    const beat = () => {
      if (getJwt() === null) return;
      const { auth: session, balances: known } = broker.current;
      sendBeat(() =>
        serverApi.presenceBeat(getDeviceId(), presenceState(hiddenSince, Date.now()), brokerSummary(session, known)),
      );
    };
    document.addEventListener("visibilitychange", onVisibility);
    beat();
    const timer = setInterval(beat, PRESENCE_BEAT_MS);
    return () => {
      clearInterval(timer);
      document.removeEventListener("visibilitychange", onVisibility);
    };
  }, [active]);

  return null;
}
