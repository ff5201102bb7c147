// Drift Follower: one trade at a time with the slow drift (against the spikes), each held at most
// `maxHoldSeconds`, and no new entry for a while after a tick that looks like a spike.
import { defaultNumber } from "./botParams";
import { MIN_ENTRY_WAIT_MS, directionParam, numParam, sideFor } from "./botRules";
import type { Strategy, StrategyHost } from "./botStrategy";
import type { BotTrade } from "./botTypes";

export function driftFollower(host: StrategyHost): Strategy {
  const num = (key: string): number => numParam(host.params(), key, defaultNumber("drift_follower", key));
  const timers = host.deps.timers;
  const symbol = host.market.code;
  let previous: number | null = null;
  let waitUntil = 0;
  let entryTimer: unknown = null;
  let holdTimer: unknown = null;
  /** A placement failed: no new entry until the user resumes the bot after a pause. */
  let halted = false;
  let releaseTicks: (() => void) | null = null;

  function cancelEntryTimer(): void {
    if (entryTimer !== null) timers.clearTimeout(entryTimer);
    entryTimer = null;
  }

  function cancelHold(): void {
    if (holdTimer !== null) timers.clearTimeout(holdTimer);
    holdTimer = null;
  }

  function liveTrade(): BotTrade | undefined {
    return host.trades().find((t) => t.live);
  }

  /** Arms the hold timer for what is left of the trade's hold time; a trade already past it is sold. */
  function armHold(trade: BotTrade): void {
    cancelHold();
    const left = trade.openTime + num("maxHoldSeconds") * 1000 - timers.now();
    const expire = (): void => {
      holdTimer = null;
      const current = host.trades().find((t) => t.id === trade.id);
      if (!current?.live) return;
      host.log(`Max hold time reached - closing contract #${trade.id}`);
      host.sell(trade.id);
    };
    if (left <= 0) expire();
    else holdTimer = timers.setTimeout(expire, left);
  }

  function placingStep(): void {
    if (host.state() !== "running" || halted || liveTrade()) return;
    const wait = waitUntil - timers.now();
    if (wait > 0) {
      if (entryTimer === null) {
        entryTimer = timers.setTimeout(
          () => {
            entryTimer = null;
            placingStep();
          },
          Math.max(wait, MIN_ENTRY_WAIT_MS),
        );
      }
      return;
    }
    void host
      .place({
        side: sideFor(directionParam(host.params()), host.market, true),
        stake: num("stake"),
        multiplier: num("multiplier"),
        tp: num("takeProfit"),
      })
      .then((outcome) => {
        if (outcome.kind === "failed") halted = true;
        else if (outcome.kind === "placed" && host.trades().some((t) => t.id === outcome.trade.id && t.live))
          armHold(outcome.trade);
      });
  }

  function onTick(price: number): void {
    if (previous !== null && previous !== 0) {
      const change = (Math.abs(price - previous) / previous) * 100;
      if (change > num("spikeThresholdPct")) {
        const pause = num("pauseAfterSpikeSeconds");
        waitUntil = timers.now() + pause * 1000;
        host.log(`Spike detected (${change.toFixed(3)}%) - pausing new entries for ${pause}s`, "bad");
      }
    }
    previous = price;
    placingStep();
  }

  return {
    run: () => {
      releaseTicks = host.deps.feeds.subscribeTicks(symbol, (price) => onTick(price));
      // A trade taken over from before a restart keeps its hold time.
      const live = liveTrade();
      if (live) armHold(live);
    },
    afterResume: () => {
      halted = false;
      const live = liveTrade();
      if (live) armHold(live);
      placingStep();
    },
    onClose: () => {
      cancelHold();
      if (host.checkLimits()) return;
      placingStep();
    },
    pauseEntries: cancelEntryTimer,
    watchExits: () => {
      const live = liveTrade();
      if (live) armHold(live);
    },
    cancelTimers: () => {
      cancelHold();
      cancelEntryTimer();
    },
    release: () => {
      cancelHold();
      cancelEntryTimer();
      releaseTicks?.();
      releaseTicks = null;
    },
  };
}
