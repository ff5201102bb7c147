// Rebound Planner: one trade at a time on a fixed side, with a stake ladder that grows after losses,
// returns to the base stake after a win, and a cooldown after a run of losses.
import { round2 } from "../trading/sizing";
import { defaultNumber } from "./botParams";
import { directionParam, numParam, sideFor } from "./botRules";
import type { Strategy, StrategyHost } from "./botStrategy";
import type { BotTrade } from "./botTypes";

/** `baseStake` × `stakeMultiplier`^min(level, `maxLevels`), to the cent. */
export function ladderStake(baseStake: number, stakeMultiplier: number, level: number, maxLevels: number): number {
  return round2(baseStake * stakeMultiplier ** Math.min(level, maxLevels));
}

export function reboundPlanner(host: StrategyHost): Strategy {
  const num = (key: string): number => numParam(host.params(), key, defaultNumber("rebound_planner", key));
  let level = 0;
  let losses = 0;
  let cooldownTimer: unknown = null;
  const timers = host.deps.timers;

  function cancelCooldown(): void {
    if (cooldownTimer !== null) timers.clearTimeout(cooldownTimer);
    cooldownTimer = null;
  }

  function placeNext(): void {
    // One contract at a time: a trade still open (after a pause or a restart) places the next one
    // when it closes.
    if (host.state() !== "running" || host.trades().some((t) => t.live)) return;
    const maxLevels = num("maxLevels");
    const stake = ladderStake(num("baseStake"), num("stakeMultiplier"), level, maxLevels);
    host.log(`Recovery level ${level}/${maxLevels} - staking ${stake} ${host.config.currency}`);
    void host.place({
      side: sideFor(directionParam(host.params()), host.market, false),
      stake,
      multiplier: num("multiplier"),
      tp: num("takeProfit"),
      sl: num("stopLoss"),
    });
  }

  function onClose(trade: BotTrade): void {
    if (host.checkLimits()) return;
    if (trade.pl >= 0) {
      level = 0;
      losses = 0;
      host.log("Win - resetting to base stake", "good");
      placeNext();
      return;
    }
    losses += 1;
    const cooldownAfter = num("cooldownAfterLosses");
    if (losses >= cooldownAfter) {
      const seconds = num("cooldownSeconds");
      host.setState("cooldown");
      level = 0;
      losses = 0;
      host.log(`${cooldownAfter} losses in a row - cooling down for ${seconds}s`, "bad");
      host.notify();
      cancelCooldown();
      cooldownTimer = timers.setTimeout(() => {
        cooldownTimer = null;
        if (host.state() !== "cooldown") return;
        host.setState("running");
        host.log("Cooldown finished - resuming at base stake", "good");
        placeNext();
      }, seconds * 1000);
      return;
    }
    level = Math.min(level + 1, num("maxLevels"));
    host.log("Loss - advancing the recovery ladder", "bad");
    placeNext();
  }

  return {
    run: () => {
      level = 0;
      placeNext();
    },
    // A trade that closed during the pause moves the ladder now, and that step places the next trade.
    afterResume: (closed) => (closed ? onClose(closed) : placeNext()),
    onClose,
    pauseEntries: cancelCooldown,
    watchExits: () => {},
    cancelTimers: cancelCooldown,
    release: cancelCooldown,
  };
}
