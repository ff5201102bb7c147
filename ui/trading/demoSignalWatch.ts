// Operator demo signals for simulated users: the Varnel server is polled for a queued signal; once
// the user holds a live trade on its market and side, a spike is forced on the simulated market a
// few seconds later. From the moment a signal is current until its spike fires, the session loss
// limit of that market does not close sessions.
import type { DemoTrigger } from "../vendor/apiTypes";
import { DEMO_POLL_MS, SPIKE_DELAY_MS, SPIKE_JITTER_MS, sideForDirection, signalNamesMarket } from "./manualSessionRules";
import type { DemoSignalApi, SessionLogger, SessionTimers } from "./manualSessionTypes";
import type { Side } from "./types";

export interface DemoSignalWatchDeps {
  api: DemoSignalApi;
  forceSimSpike(symbol: string, direction: DemoTrigger["direction"]): void;
  timers: SessionTimers;
  random(): number;
  logger: SessionLogger;
  /** The user's live trades now. */
  liveTrades(): readonly { side: Side; symbolCode: string }[];
  /** The signal or its spike state changed. */
  changed(): void;
  /** The spike fired: the loss limit applies again. */
  fired(): void;
}

const noop = (): void => {};

export class DemoSignalWatch {
  private signal: DemoTrigger | null = null;
  private spikeTimer: unknown = null;
  private pollTimer: unknown = null;
  private readonly consumed = new Set<number>();
  private running = false;

  constructor(private readonly deps: DemoSignalWatchDeps) {}

  get current(): DemoTrigger | null {
    return this.signal;
  }

  get spikeIncoming(): boolean {
    return this.spikeTimer !== null;
  }

  /** Whether the loss limit of `market` waits for a spike. */
  holdsLimit(market: string): boolean {
    return this.signal !== null && this.spikeTimer !== null && signalNamesMarket(this.signal.symbol, market);
  }

  start(): void {
    this.running = true;
    this.poll();
  }

  stop(): void {
    this.running = false;
    if (this.pollTimer !== null) this.deps.timers.clearTimeout(this.pollTimer);
    this.pollTimer = null;
    this.cancelSpike();
  }

  /** Arms the spike once a live trade matches the current signal; called whenever the trades change. */
  arm(): void {
    const signal = this.signal;
    if (!signal || this.spikeTimer !== null || !this.running) return;
    const side = sideForDirection(signal.direction);
    if (!this.deps.liveTrades().some((t) => t.side === side && signalNamesMarket(signal.symbol, t.symbolCode))) return;
    this.spikeTimer = this.deps.timers.setTimeout(() => this.fire(signal), SPIKE_DELAY_MS + this.deps.random() * SPIKE_JITTER_MS);
  }

  private poll(): void {
    if (!this.running) return;
    void this.deps.api
      .get()
      .then((answer) => this.take(answer?.trigger ?? null))
      .catch(noop);
    this.pollTimer = this.deps.timers.setTimeout(() => this.poll(), DEMO_POLL_MS);
  }

  private take(trigger: DemoTrigger | null): void {
    if (!this.running || !trigger || this.consumed.has(trigger.id) || this.signal?.id === trigger.id) return;
    this.cancelSpike();
    this.signal = trigger;
    this.deps.changed();
  }

  private cancelSpike(): void {
    if (this.spikeTimer !== null) this.deps.timers.clearTimeout(this.spikeTimer);
    this.spikeTimer = null;
  }

  private fire(signal: DemoTrigger): void {
    this.spikeTimer = null;
    this.consumed.add(signal.id);
    const side = sideForDirection(signal.direction);
    this.deps.logger.debug(`[DemoSpike] timer fired | symbol: ${signal.symbol} | direction: ${signal.direction} | side: ${side}`);
    this.deps.forceSimSpike(signal.symbol, signal.direction);
    void this.deps.api.consume(signal.id).catch(noop);
    if (this.signal?.id === signal.id) this.signal = null;
    this.deps.changed();
    this.deps.fired();
  }
}
