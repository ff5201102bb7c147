// One subscription on the broker client behind a feed, however many local listeners the feed has:
// listeners join and leave at once, the subscription is released when the last one leaves (as soon
// as it is established, if it is still in flight), and a feed that renews itself reopens it on every
// connection, dropping the answer of a subscribe that a newer one superseded.
import type { BrokerMessage, ConnectionStatus } from "../broker/types";

export type StreamOpener = (deliver: (msg: BrokerMessage) => void) => Promise<() => void>;

export interface SharedStreamHooks<L> {
  /** Each message of the current subscription. */
  message: (msg: BrokerMessage, listeners: ReadonlySet<L>) => void;
  /** The feed has ended: nothing more will be opened for it. */
  ended: () => void;
  /** The subscription failed; the feed ends afterwards unless it renews itself. */
  failed: (err: unknown) => void;
  /** A (re)opening is about to start, after the previous subscription was released. */
  opening?: (listeners: ReadonlySet<L>) => void;
}

/** Opens the subscription once, at once; or, given `onStatus`, on every "connected". */
export type Renewal = ((listener: (status: ConnectionStatus) => void) => () => void) | undefined;

export class SharedStream<L> {
  readonly listeners = new Set<L>();
  private release: (() => void) | undefined;
  private offStatus: (() => void) | undefined;
  /** Counts openings, so an answer to a superseded subscribe is released, not kept. */
  private generation = 0;
  /** A subscribe is awaiting the broker's first answer. */
  private inFlight = false;
  /** The last listener left while a subscribe was in flight. */
  private leaving = false;
  private readonly renews: boolean;

  constructor(
    private readonly open: StreamOpener,
    private readonly hooks: SharedStreamHooks<L>,
    onStatus: Renewal,
  ) {
    this.renews = onStatus !== undefined;
    if (onStatus) {
      // Runs at once when already connected.
      this.offStatus = onStatus((status) => {
        if (status === "connected") this.start();
      });
    } else {
      this.start();
    }
  }

  /** Adds the listener (a listener added twice is one); returns its remover, safe to call twice. */
  join(listener: L): () => void {
    this.leaving = false;
    this.listeners.add(listener);
    let left = false;
    return () => {
      if (left) return;
      left = true;
      this.listeners.delete(listener);
      if (this.listeners.size > 0) return;
      if (this.release || !this.inFlight) this.end();
      else this.leaving = true;
    };
  }

  private start(): void {
    this.dropRelease();
    this.hooks.opening?.(this.listeners);
    const generation = ++this.generation;
    this.inFlight = true;
    const deliver = (msg: BrokerMessage): void => {
      if (generation === this.generation) this.hooks.message(msg, this.listeners);
    };
    this.open(deliver).then(
      (release) => {
        if (generation !== this.generation) {
          // A later opening (a reconnect) superseded this subscribe while it was in flight.
          release();
          return;
        }
        this.inFlight = false;
        this.release = release;
        if (this.leaving) this.end();
      },
      (err: unknown) => {
        if (generation !== this.generation) return;
        this.inFlight = false;
        this.hooks.failed(err);
        // Without renewal nothing would ever retry; with nobody left there is nothing to retry for.
        if (!this.renews || this.leaving) this.end();
      },
    );
  }

  private end(): void {
    this.offStatus?.();
    this.offStatus = undefined;
    this.dropRelease();
    this.hooks.ended();
  }

  private dropRelease(): void {
    const release = this.release;
    this.release = undefined;
    release?.();
  }
}
