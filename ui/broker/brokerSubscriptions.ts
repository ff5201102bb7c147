// Broker streams shared among local listeners: one broker stream per distinct request (see
// requestKey), joined by any number of listeners, replayed to late joiners, forgotten when the last
// listener leaves, and asked for again after every reconnect for the listeners it had.
import { BrokerError, isRecord, subscriptionConflict } from "./brokerError";
import { TAG } from "./brokerConnection";
import type { AnswerHook } from "./brokerRequests";
import { requestKey } from "./requestKey";
import type { BrokerListener, BrokerLog, BrokerMessage, BrokerRequest, Release } from "./types";

export const ALREADY_SUBSCRIBED_RETRY_MS = 300;

/** What the subscriptions need of the request layer. */
export interface StreamRequester {
  send(request: BrokerRequest, onAnswer?: AnswerHook): Promise<BrokerMessage>;
}

export interface SubscriptionRecord {
  key: string;
  /** The request as the caller gave it, without `subscribe`. */
  request: BrokerRequest;
  callbacks: Set<BrokerListener>;
  /** The broker's first answer to the subscribe request. */
  historyMsg: BrokerMessage;
  /** The newest message of the stream. */
  lastMsg: BrokerMessage;
}

/** A subscribe request's outcome: the stream's id, or none when the broker answered without one. */
interface Exchange {
  id: string | null;
  answer: BrokerMessage;
}

/** Listeners still owed a stream after a reconnect, per request key. */
interface Restoring {
  request: BrokerRequest;
  listeners: Set<BrokerListener>;
}

const noop = (): void => {};

export class BrokerSubscriptions {
  /** Live streams by the broker's subscription id. */
  private readonly subs = new Map<string, SubscriptionRecord>();
  private readonly subsByKey = new Map<string, string>();
  /** Subscribe requests awaiting their first answer, by request key. */
  private readonly pendingSubscribes = new Map<string, Promise<Exchange>>();
  private readonly restoring = new Map<string, Restoring>();

  constructor(
    private readonly requests: StreamRequester,
    private readonly log: BrokerLog,
  ) {}

  /**
   * Joins the listener to the broker stream for this request, starting the stream if needed.
   * A listener that joins an existing stream at once receives its first answer and newest message.
   */
  subscribe(request: BrokerRequest, listener: BrokerListener): Promise<Release> {
    return this.subscribeAs(withoutSubscribe(request), listener, () => true);
  }

  /** Hands a stream message to the stream's listeners; false when it belongs to no stream. */
  deliver(msg: BrokerMessage): boolean {
    const id = subscriptionId(msg);
    const record = id === undefined ? undefined : this.subs.get(id);
    if (!record) return false;
    record.lastMsg = msg;
    for (const listener of [...record.callbacks]) this.callListener(listener, msg);
    return true;
  }

  /** Asks the broker to end every stream and drops every listener, including those owed a restore. */
  forgetAll(): void {
    for (const id of this.subs.keys()) this.forget(id);
    this.subs.clear();
    this.subsByKey.clear();
    // Emptied in place: restores still awaiting an answer hold these sets and must find nobody to rejoin.
    for (const owed of this.restoring.values()) owed.listeners.clear();
    this.restoring.clear();
  }

  /**
   * After each open: every listener of every stream subscribes again; listeners that shared a stream
   * share the new one. A listener whose restore is cut off by another drop waits for the next open;
   * one the broker refuses is dropped.
   */
  restore(): void {
    for (const record of this.subs.values()) {
      const owed = this.restoring.get(record.key) ?? { request: record.request, listeners: new Set() };
      for (const listener of record.callbacks) owed.listeners.add(listener);
      if (owed.listeners.size > 0) this.restoring.set(record.key, owed);
    }
    this.subs.clear();
    this.subsByKey.clear();
    for (const [key, owed] of [...this.restoring]) {
      for (const listener of [...owed.listeners]) {
        const claim = (): boolean => owed.listeners.delete(listener);
        this.subscribeAs(owed.request, listener, claim).then(
          () => this.forgetOwedIfEmpty(key, owed),
          (e: unknown) => {
            if (!isConnectionError(e) && owed.listeners.delete(listener)) {
              this.log.warn(`${TAG} could not restore ${JSON.stringify(owed.request)}`, e);
            }
            this.forgetOwedIfEmpty(key, owed);
          },
        );
      }
    }
  }

  /**
   * `claim` is asked right before the listener joins: it lets a restore leave out a listener whose
   * release came while the new stream was being set up.
   */
  private async subscribeAs(request: BrokerRequest, listener: BrokerListener, claim: () => boolean): Promise<Release> {
    const key = requestKey(request);
    const existing = this.subsByKey.get(key);
    if (existing !== undefined && this.subs.has(existing)) return this.join(existing, key, request, listener, claim);
    const exchange = this.pendingSubscribes.get(key) ?? this.startExchange(key, request);
    const { id, answer } = await exchange;
    if (id === null) {
      // An answer without a stream is the whole story (a contract that closed meanwhile answers
      // its final state that way): the listener hears it once, and there is nothing to release.
      if (claim()) this.callListener(listener, answer);
      return noop;
    }
    return this.join(id, key, request, listener, claim);
  }

  private startExchange(key: string, request: BrokerRequest): Promise<Exchange> {
    const onAnswer = (answer: BrokerMessage): void => {
      const id = subscriptionId(answer);
      if (id === undefined) return;
      // Registered as the answer arrives, so stream messages right behind it are not lost.
      this.subs.set(id, { key, request, callbacks: new Set(), historyMsg: answer, lastMsg: answer });
      this.subsByKey.set(key, id);
    };
    const exchange = this.requestStream(request, onAnswer).then((answer) => ({ id: subscriptionId(answer) ?? null, answer }));
    this.pendingSubscribes.set(key, exchange);
    const settle = (): void => {
      if (this.pendingSubscribes.get(key) === exchange) this.pendingSubscribes.delete(key);
    };
    exchange.then(settle, settle);
    return exchange;
  }

  /** Sends a subscribe request, trying once more after a pause when the broker says "AlreadySubscribed". */
  private async requestStream(request: BrokerRequest, onAnswer: AnswerHook): Promise<BrokerMessage> {
    const full = { ...request, subscribe: 1 };
    try {
      return await this.requests.send(full, onAnswer);
    } catch (e) {
      if (!isAlreadySubscribed(e)) throw e;
      this.log.warn(`${TAG} AlreadySubscribed for ${JSON.stringify(full)} - retrying once`, e);
    }
    await new Promise((resolve) => setTimeout(resolve, ALREADY_SUBSCRIBED_RETRY_MS));
    try {
      return await this.requests.send(full, onAnswer);
    } catch (e) {
      if (isAlreadySubscribed(e)) throw subscriptionConflict(e.message);
      throw e;
    }
  }

  private join(
    id: string,
    key: string,
    request: BrokerRequest,
    listener: BrokerListener,
    claim: () => boolean,
  ): Promise<Release> | Release {
    const record = this.subs.get(id);
    if (!record) {
      // The stream ended between its first answer and this join: ask for it again.
      return this.subscribeAs(request, listener, claim);
    }
    if (!claim()) {
      // Another listener waiting on the same exchange may still join; end the stream only if none does.
      queueMicrotask(() => {
        if (this.subs.get(id) === record && record.callbacks.size === 0) this.endRecord(record, id);
      });
      return noop;
    }
    record.callbacks.add(listener);
    this.replay(record, listener);
    return this.releaseFor(key, listener);
  }

  private replay(record: SubscriptionRecord, listener: BrokerListener): void {
    this.callListener(listener, record.historyMsg);
    if (record.lastMsg !== record.historyMsg && record.callbacks.has(listener)) this.callListener(listener, record.lastMsg);
  }

  /** Valid across reconnects: it acts on whichever record serves the key when it is called. */
  private releaseFor(key: string, listener: BrokerListener): Release {
    let released = false;
    return () => {
      if (released) return;
      released = true;
      const owed = this.restoring.get(key);
      if (owed?.listeners.delete(listener)) {
        if (owed.listeners.size === 0) this.restoring.delete(key);
        return;
      }
      const id = this.subsByKey.get(key);
      const record = id === undefined ? undefined : this.subs.get(id);
      if (id === undefined || !record || !record.callbacks.delete(listener)) return;
      if (record.callbacks.size === 0) this.endRecord(record, id);
    };
  }

  private endRecord(record: SubscriptionRecord, id: string): void {
    this.subs.delete(id);
    if (this.subsByKey.get(record.key) === id) this.subsByKey.delete(record.key);
    this.forget(id);
  }

  private forget(id: string): void {
    this.requests.send({ forget: id }).catch(noop);
  }

  private forgetOwedIfEmpty(key: string, owed: Restoring): void {
    if (owed.listeners.size === 0 && this.restoring.get(key) === owed) this.restoring.delete(key);
  }

  private callListener(listener: BrokerListener, msg: BrokerMessage): void {
    try {
      listener(msg);
    } catch (e) {
      // One faulty screen must not starve the others of the stream.
      this.log.error(`${TAG} listener failed`, e);
    }
  }
}

function withoutSubscribe(request: BrokerRequest): BrokerRequest {
  if (!("subscribe" in request)) return request;
  const { subscribe: _ignored, ...rest } = request;
  return rest;
}

function subscriptionId(msg: BrokerMessage): string | undefined {
  const sub = msg.subscription;
  if (!isRecord(sub)) return undefined;
  const id = sub.id;
  return typeof id === "string" && id !== "" ? id : undefined;
}

function isAlreadySubscribed(e: unknown): e is BrokerError {
  return e instanceof BrokerError && e.code === "AlreadySubscribed";
}

function isConnectionError(e: unknown): boolean {
  return e instanceof BrokerError && (e.code === "Disconnected" || e.code === "NotConnected");
}
