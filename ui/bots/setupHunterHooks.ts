// Setup Hunter's hooks in the engine: one setup tracker and one candle feed per watched market; an
// entry event places a trade (one at a time, on any watched market) with a take profit and a stop
// loss worked out from the setup's levels; a resolution either closes the setup's own trade (no move
// within the review window) or is reported.
import { MARKETS, findMarket } from "../broker/constants";
import { round2 } from "../trading/sizing";
import { SETUP_HUNTER_SYMBOLS } from "./botParams";
import { numParam, symbolsParam } from "./botRules";
import type { Strategy, StrategyHost } from "./botStrategy";
import type { EntryEvent, ResolvedEvent, SetupEvent } from "./setupTypes";

const DEFAULT_GRANULARITY = 60;

/** The take profit and stop loss in money of an entry; the stop loss never exceeds the session loss limit. */
export function entryMoney(
  event: Pick<EntryEvent, "entryPrice" | "stopLevel" | "tpLevel">,
  stake: number,
  multiplier: number,
  sessionLossLimit: number,
): { tp: number; sl: number } {
  const perPoint = event.entryPrice !== 0 ? (stake * multiplier) / event.entryPrice : 0;
  const stopMoney = perPoint ? Math.abs(event.entryPrice - event.stopLevel) * perPoint : 0;
  const targetMoney = perPoint ? Math.abs(event.tpLevel - event.entryPrice) * perPoint : 0;
  const cap = round2(sessionLossLimit);
  return { tp: targetMoney, sl: cap > 0 ? Math.min(stopMoney, cap) : stopMoney };
}

export function resolvedText(event: ResolvedEvent): string {
  const points = `${event.pointsResult >= 0 ? "+" : ""}${event.pointsResult.toFixed(2)}`;
  return `Setup Hunter signal on ${event.symbol} resolved: ${event.resolution.replace(/_/g, " ")} (${points} pts)`;
}

export function watchedSymbols(host: Pick<StrategyHost, "params">): string[] {
  return symbolsParam(host.params(), SETUP_HUNTER_SYMBOLS);
}

export function setupHunter(host: StrategyHost): Strategy {
  const releases = new Map<string, () => void>();
  /** Per market, the trigger of the setup its tracker holds a position for. */
  const setupOnMarket = new Map<string, number>();
  /** Per contract, the trigger of the setup it was opened for. */
  const setupOfTrade = new Map<string, number>();

  function onEntry(event: EntryEvent): void {
    // The tracker holds this setup's position whether or not a trade is opened for it.
    setupOnMarket.set(event.symbol, event.triggerEpoch);
    if (host.state() !== "running" || host.trades().some((t) => t.live)) return;
    const params = host.params();
    const side = event.direction === "up" ? "Buy" : "Sell";
    const stake = numParam(params, "stake", 0);
    const multiplier = numParam(params, "multiplier", 0);
    const { tp, sl } = entryMoney(event, stake, multiplier, host.config.sessionLimits?.limit ?? 0);
    host.log(`Setup Hunter setup confirmed on ${event.symbol} (${side}) - entering at ${event.entryPrice}`);
    const lookup = host.deps.server.setupHunterSignalLookup(event.symbol, event.direction, event.triggerEpoch).catch(() => null);
    void host.place({ symbolCode: event.symbol, side, stake, multiplier, tp, sl }).then(async (outcome) => {
      if (outcome.kind !== "placed") return;
      setupOfTrade.set(outcome.trade.id, event.triggerEpoch);
      const answer = await lookup;
      const id = answer?.signal_event_id;
      if (typeof id === "number") host.setSignalEventId(outcome.trade.id, id);
    });
  }

  function onResolved(event: ResolvedEvent): void {
    if (event.resolution === "timed_out_no_move") {
      // Only the trade opened for the resolving setup: a setup skipped while another trade was open
      // (on another market, or an earlier setup's on this one) says nothing about that trade.
      const setup = setupOnMarket.get(event.symbol);
      const live = host
        .trades()
        .find((t) => t.live && t.symbolCode === event.symbol && setup !== undefined && setupOfTrade.get(t.id) === setup);
      if (live) {
        host.log(`Closed - no favorable move within review window (contract #${live.id})`);
        host.sell(live.id);
        return;
      }
    }
    host.log(resolvedText(event), event.pointsResult >= 0 ? "good" : "bad");
  }

  function onEvent(event: SetupEvent): void {
    if (host.state() === "stopped") return;
    if (event.type === "entry") onEntry(event);
    else onResolved(event);
  }

  return {
    run: () => {
      const params = host.params();
      const granularity = numParam(params, "granularitySeconds", DEFAULT_GRANULARITY) || DEFAULT_GRANULARITY;
      const symbols = watchedSymbols(host);
      for (const code of symbols) {
        const market = findMarket(code);
        if (!market || !MARKETS.includes(market) || releases.has(code)) continue;
        const tracker = host.detector.createSetupTracker(code, params);
        const closer = host.detector.createCandleCloser((candle) => {
          for (const event of host.detector.advanceSetup(tracker, candle, market.spikes)) onEvent(event);
        });
        releases.set(code, host.deps.feeds.subscribeCandles(code, granularity, closer));
      }
      host.log(`Setup Hunter watching ${symbols.length} symbol(s) for setups`);
    },
    afterResume: () => {},
    onClose: () => {
      host.checkLimits();
    },
    pauseEntries: () => {},
    watchExits: () => {},
    cancelTimers: () => {},
    release: () => {
      for (const release of releases.values()) release();
      releases.clear();
    },
  };
}
