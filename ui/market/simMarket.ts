// The generated Boom and Crash markets for demo-role users: a slow drift with noise and rare
// spikes against it, served in the same shapes as the live feeds (ticks; `candles` then `ohlc`).
import { normalDraw, uniformBetween, type UniformSource } from "./random";
import {
  SIM_CANDLE_SECONDS,
  SIM_DRIFT_RAMP_MS,
  SIM_HISTORY_CANDLES,
  SIM_TICK_MS,
  SIM_TICKS_PER_HISTORY_CANDLE,
  simParamsFor,
  type SimMarketParams,
} from "./simParams";
import type { CandleEntry, CandleListener, CandleMessage, HistoryCandle, LoadingListener, TickListener } from "./types";

export type SpikeDirection = "up" | "down";

export interface FormingCandle {
  openSec: number;
  open: number;
  high: number;
  low: number;
  close: number;
}

export interface SimMarket {
  cfg: SimMarketParams;
  price: number;
  latestPrice: number;
  latestAt: number;
  latestSeq: number;
  pendingSpike: SpikeDirection | null;
  postSpikeAt: number;
  tickListeners: Set<TickListener>;
  candleListeners: Set<CandleEntry>;
  historyMsg: { candles: HistoryCandle[] };
  lastMsg: CandleMessage | null;
  currentCandle: FormingCandle;
  timer: ReturnType<typeof setInterval>;
}

export interface SimMarketDeps {
  random?: UniformSource;
  now?: () => number;
}

export interface SimMarketHub {
  simMarkets: Map<string, SimMarket>;
  subscribeSimTicks: (symbol: string, listener: TickListener) => () => void;
  subscribeSimCandles: (
    symbol: string,
    granularity: number,
    onCandle: CandleListener,
    onLoadingChange?: LoadingListener,
  ) => () => void;
  getSimLatestPrice: (symbol: string) => number | undefined;
  forceSimSpike: (symbol: string, direction: SpikeDirection) => void;
  /** Stops every market's timer. The application's markets run for its whole life; tests end theirs. */
  dispose: () => void;
}

const round3 = (x: number): number => Math.round(x * 1000) / 1000;

/** Bounds the price below by 0.3 × the start price and rounds it to 3 decimals. */
function bound(cfg: SimMarketParams, price: number): number {
  return round3(Math.max(price, 0.3 * cfg.startPrice));
}

function spikeSize(cfg: SimMarketParams, random: UniformSource): number {
  return uniformBetween(random, cfg.spikePts[0], cfg.spikePts[1]);
}

/** 200 one-minute candles ending one minute before the current one; history uses the full drift. */
export function generateHistory(cfg: SimMarketParams, now: number, random: UniformSource): HistoryCandle[] {
  const start = now - (now % 60_000) - SIM_HISTORY_CANDLES * 60_000;
  const candles: HistoryCandle[] = [];
  let price = cfg.startPrice;
  for (let i = 0; i < SIM_HISTORY_CANDLES; i++) {
    const open = price;
    let high = open;
    let low = open;
    for (let step = 0; step < SIM_TICKS_PER_HISTORY_CANDLE; step++) {
      if (random() < cfg.spikePct) {
        const size = spikeSize(cfg, random);
        price += cfg.down ? -size : size;
      } else {
        price += cfg.drift + normalDraw(random) * cfg.tickVol;
      }
      price = bound(cfg, price);
      if (price > high) high = price;
      if (price < low) low = price;
    }
    candles.push({
      epoch: Math.floor((start + i * 60_000) / 1000),
      open: open.toFixed(3),
      high: high.toFixed(3),
      low: low.toFixed(3),
      close: price.toFixed(3),
    });
  }
  return candles;
}

function minuteStart(nowMs: number): number {
  const sec = Math.floor(nowMs / 1000);
  return sec - (sec % SIM_CANDLE_SECONDS);
}

function updateMessage(symbol: string, c: FormingCandle): CandleMessage {
  return {
    ohlc: {
      open_time: String(c.openSec),
      open: String(c.open),
      high: String(c.high),
      low: String(c.low),
      close: String(c.close),
      granularity: SIM_CANDLE_SECONDS,
      symbol,
    },
  };
}

export function createSimMarketHub(deps: SimMarketDeps = {}): SimMarketHub {
  const random = deps.random ?? Math.random;
  const now = deps.now ?? (() => Date.now());
  const simMarkets = new Map<string, SimMarket>();

  function tick(symbol: string, m: SimMarket): void {
    const at = now();
    const { cfg } = m;
    let price = m.price;
    if (m.pendingSpike) {
      // A forced spike goes the asked way, whatever the market's own direction.
      const size = spikeSize(cfg, random);
      price += m.pendingSpike === "down" ? -size : size;
      m.pendingSpike = null;
      m.postSpikeAt = at;
    } else if (random() < cfg.spikePct) {
      const size = spikeSize(cfg, random);
      price += cfg.down ? -size : size;
      m.postSpikeAt = at;
    } else {
      // After a spike the drift restarts from nothing and regains full strength over 45 s.
      const elapsed = m.postSpikeAt > 0 ? at - m.postSpikeAt : SIM_DRIFT_RAMP_MS;
      const ramp = Math.min(1, Math.max(0, elapsed) / SIM_DRIFT_RAMP_MS);
      price += cfg.drift * ramp + normalDraw(random) * cfg.tickVol;
    }
    price = bound(cfg, price);
    m.price = price;
    m.latestPrice = price;
    m.latestAt = at;
    m.latestSeq += 1;
    for (const listener of [...m.tickListeners]) listener(price, at, m.latestSeq);

    const openSec = minuteStart(at);
    const c = m.currentCandle;
    if (openSec > c.openSec) {
      m.currentCandle = { openSec, open: price, high: price, low: price, close: price };
    } else {
      c.high = Math.max(c.high, price);
      c.low = Math.min(c.low, price);
      c.close = price;
    }
    const msg = updateMessage(symbol, m.currentCandle);
    m.lastMsg = msg;
    for (const entry of [...m.candleListeners]) entry.onCandle(msg);
  }

  function ensure(symbol: string): SimMarket {
    const existing = simMarkets.get(symbol);
    if (existing) return existing;
    const cfg = simParamsFor(symbol);
    const created = now();
    const candles = generateHistory(cfg, created, random);
    const last = candles[candles.length - 1];
    const lastClose = last ? Number(last.close) : cfg.startPrice;
    const open = round3(lastClose);
    const market: SimMarket = {
      cfg,
      price: lastClose,
      latestPrice: lastClose,
      latestAt: created,
      latestSeq: 0,
      pendingSpike: null,
      postSpikeAt: 0,
      tickListeners: new Set(),
      candleListeners: new Set(),
      historyMsg: { candles },
      lastMsg: null,
      currentCandle: { openSec: minuteStart(created), open, high: open, low: open, close: open },
      timer: setInterval(() => tick(symbol, market), SIM_TICK_MS),
    };
    simMarkets.set(symbol, market);
    return market;
  }

  return {
    simMarkets,
    subscribeSimTicks(symbol, listener) {
      const m = ensure(symbol);
      m.tickListeners.add(listener);
      listener(m.latestPrice, m.latestAt, m.latestSeq);
      return () => {
        m.tickListeners.delete(listener);
      };
    },
    subscribeSimCandles(symbol, _granularity, onCandle, onLoadingChange) {
      // Only one-minute candles are generated; the granularity asked for is ignored.
      const m = ensure(symbol);
      const entry: CandleEntry = onLoadingChange ? { onCandle, onLoadingChange } : { onCandle };
      m.candleListeners.add(entry);
      onCandle(m.historyMsg);
      onLoadingChange?.(false);
      if (m.lastMsg) {
        onCandle(m.lastMsg);
        onLoadingChange?.(false);
      }
      return () => {
        m.candleListeners.delete(entry);
      };
    },
    getSimLatestPrice(symbol) {
      return simMarkets.get(symbol)?.latestPrice;
    },
    forceSimSpike(symbol, direction) {
      const m = simMarkets.get(symbol);
      if (m) m.pendingSpike = direction;
    },
    dispose() {
      for (const m of simMarkets.values()) clearInterval(m.timer);
      simMarkets.clear();
    },
  };
}

const defaultHub = createSimMarketHub();

export const simMarkets = defaultHub.simMarkets;
export const subscribeSimTicks = defaultHub.subscribeSimTicks;
export const subscribeSimCandles = defaultHub.subscribeSimCandles;
export const getSimLatestPrice = defaultHub.getSimLatestPrice;
export const forceSimSpike = defaultHub.forceSimSpike;
