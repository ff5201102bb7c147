// Loss Shield: places nothing; watches today's session journal and blocks new manual sessions once
// today's loss or today's number of sessions reaches its limit. The block lifts by itself when a
// later check finds neither limit reached.
import type { SessionRecord } from "../trading/types";
import { defaultNumber } from "./botParams";
import { numParam } from "./botRules";
import type { Strategy, StrategyHost } from "./botStrategy";

export interface ShieldVerdict {
  blocked: boolean;
  reason: string | null;
}

export function shieldVerdict(sessions: readonly SessionRecord[], dailyLossLimit: number, maxSessions: number): ShieldVerdict {
  const sum = sessions.reduce(
    (total, s) => total + (typeof s.result === "number" && Number.isFinite(s.result) ? s.result : 0),
    0,
  );
  const limit = Math.abs(dailyLossLimit);
  if (sum <= -limit) return { blocked: true, reason: `Daily loss limit reached (${sum.toFixed(2)} / -${limit})` };
  if (sessions.length >= maxSessions)
    return { blocked: true, reason: `Max sessions reached (${sessions.length}/${maxSessions})` };
  return { blocked: false, reason: null };
}

export function lossShield(host: StrategyHost): Strategy {
  let wasBlocked = false;
  let release: (() => void) | null = null;

  function check(): void {
    const params = host.params();
    const verdict = shieldVerdict(
      host.deps.journal.todaysSessions(),
      numParam(params, "dailyLossLimit", defaultNumber("loss_shield", "dailyLossLimit")),
      numParam(params, "maxSessions", defaultNumber("loss_shield", "maxSessions")),
    );
    host.setBlocked(verdict.blocked, verdict.reason);
    if (verdict.blocked && !wasBlocked && verdict.reason) host.log(verdict.reason, "bad");
    wasBlocked = verdict.blocked;
    host.notify();
  }

  return {
    run: () => {
      check();
      release = host.deps.journal.onSessionsChange(() => {
        if (host.state() !== "stopped") check();
      });
    },
    afterResume: () => {},
    onClose: () => {},
    pauseEntries: () => {},
    watchExits: () => {},
    cancelTimers: () => {},
    release: () => {
      release?.();
      release = null;
    },
  };
}
