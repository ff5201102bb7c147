// The one client of the broker's WebSocket API. It owns the socket, numbers requests and matches
// answers to them, shares one broker stream among any number of local listeners, keeps the socket
// alive, reconnects with back-off and restores the streams after every reconnect.
import {
  BrokerError,
  OtpRefusedError,
  closedBeforeOpen,
  connectionLost,
  isRecord,
  notConnected,
  subscriptionConflict,
} from "./brokerError";
import { DERIV_PUBLIC_WS_URL } from "./constants";
import { requestKey } from "./requestKey";
import {
  SOCKET_CLOSING,
  SOCKET_OPEN,
  type BrokerSocket,
  type BrokerSocketConstructor,
} from "./socket";
import type {
  BrokerListener,
  BrokerLog,
  BrokerMessage,
  BrokerRequest,
  ConnectOtpOptions,
  ConnectionStatus,
  OtpRefresher,
  Release,
  StatusListener,
} from "./types";

export const PING_INTERVAL_MS = 30_000;
export const FIRST_RECONNECT_DELAY_MS = 1_000;
export const MAX_RECONNECT_DELAY_MS = 15_000;
export const ALREADY_SUBSCRIBED_RETRY_MS = 300;
/** A refresher that has not produced a one-time URL by then counts as failed, and the back-off goes on. */
export const OTP_REFRESH_TIMEOUT_MS = 20_000;

const TAG = "[DerivWS]";

export interface DerivWsOptions {
  /** Socket constructor; the global WebSocket (looked up at connect time) when absent. */
  WebSocketImpl?: BrokerSocketConstructor;
  /** Public endpoint opened by `connectPublic`. */
  publicUrl?: string;
  log?: BrokerLog;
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

interface PendingRequest {
  resolve: (message: BrokerMessage) => void;
  reject: (error: BrokerError) => void;
  /** Runs synchronously when the answer arrives, before any later message is handled. */
  onAnswer: ((message: BrokerMessage) => void) | undefined;
}

interface OpenWaiter {
  open: () => void;
  fail: () => void;
}

/** Listeners still owed a stream after a reconnect, per request key. */
interface Restoring {
  request: BrokerRequest;
  listeners: Set<BrokerListener>;
}

const noop = (): void => {};

export class DerivWsClient {
  private ws: BrokerSocket | null = null;
  private reqId = 1;
  private readonly pending = new Map<number, PendingRequest>();
  private readonly subs = new Map<string, SubscriptionRecord>();
  private readonly subsByKey = new Map<string, string>();
  private readonly pendingSubscribes = new Map<string, Promise<string | null>>();
  private readonly restoring = new Map<string, Restoring>();
  private currentStatus: ConnectionStatus = "disconnected";
  private readonly statusListeners = new Set<StatusListener>();
  private pingTimer: ReturnType<typeof setInterval> | null = null;
  private reconnectTimer: ReturnType<typeof setTimeout> | null = null;
  private reconnectDelay = FIRST_RECONNECT_DELAY_MS;
  private otpReconnect: OtpRefresher | null = null;
  /**
   * Which endpoint the client serves: an account socket (open, opening or waiting to reconnect)
   * outranks the public one, so market-data screens cannot knock an account off its socket.
   */
  private endpoint: "none" | "public" | "account" = "none";
  /** Requests made while the current socket is still connecting. */
  private openWaiters: OpenWaiter[] = [];
  /** Grows with every connect and logout, so a refresher answer that arrives late is discarded. */
  private connectGeneration = 0;

  private readonly socketImpl: BrokerSocketConstructor | undefined;
  private readonly publicUrl: string;
  private readonly log: BrokerLog;

  constructor(options: DerivWsOptions = {}) {
    this.socketImpl = options.WebSocketImpl;
    this.publicUrl = options.publicUrl ?? DERIV_PUBLIC_WS_URL;
    this.log = options.log ?? console;
  }

  get status(): ConnectionStatus {
    return this.currentStatus;
  }

  /** Calls the listener at once with the current status and on every change; returns its remover. */
  onStatus(listener: StatusListener): () => void {
    this.statusListeners.add(listener);
    this.callStatusListener(listener, this.currentStatus);
    return () => {
      this.statusListeners.delete(listener);
    };
  }

  /** Opens the public endpoint, unless an account socket is open or coming back (it carries market data too). */
  connectPublic(): void {
    if (this.endpoint === "account") {
      this.log.info(`${TAG} account socket in use; public endpoint not opened`);
      return;
    }
    this.endpoint = "public";
    this.openSocket(this.publicUrl, () => this.connectPublic());
  }

  connectOtp(url: string, options: ConnectOtpOptions = {}): void {
    if (options.otpReconnect) this.otpReconnect = options.otpReconnect;
    this.endpoint = "account";
    this.openSocket(url, () => this.reconnectOtp());
  }

  /** Forgets every stream and closes the socket; a one-time URL is not re-entered afterwards. */
  logout(): void {
    this.otpReconnect = null;
    this.endpoint = "none";
    this.connectGeneration++;
    for (const id of this.subs.keys()) this.send({ forget: id }).catch(noop);
    this.subs.clear();
    this.subsByKey.clear();
    // Emptied in place: restores still awaiting an answer hold these sets and must find nobody to rejoin.
    for (const owed of this.restoring.values()) owed.listeners.clear();
    this.restoring.clear();
    const socket = this.ws;
    if (socket) this.closeQuietly(socket);
  }

  /** Sends one request; completes with the broker's whole answer or fails with a BrokerError. */
  send(request: BrokerRequest): Promise<BrokerMessage> {
    return this.request(request, undefined);
  }

  /**
   * Joins the listener to the broker stream for this request, starting the stream if needed.
   * A listener that joins an existing stream at once receives its first answer and newest message.
   */
  subscribe(request: BrokerRequest, listener: BrokerListener): Promise<Release> {
    return this.subscribeAs(withoutSubscribe(request), listener, () => true);
  }

  // ---- sockets ----

  private openSocket(url: string, reconnect: () => void): void {
    this.dropSocket();
    this.connectGeneration++;
    if (this.reconnectTimer !== null) {
      clearTimeout(this.reconnectTimer);
      this.reconnectTimer = null;
    }
    this.setStatus("connecting");
    const Impl = this.socketImpl ?? (globalThis as { WebSocket?: BrokerSocketConstructor }).WebSocket;
    let socket: BrokerSocket;
    try {
      if (!Impl) throw new Error("no WebSocket implementation");
      socket = new Impl(url);
    } catch (e) {
      this.log.warn(`${TAG} cannot open ${describeUrl(url)}`, e);
      this.afterClose(reconnect);
      return;
    }
    this.log.info(`${TAG} connecting to ${describeUrl(url)}`);
    this.ws = socket;
    socket.onopen = () => this.handleOpen(socket);
    socket.onmessage = (event) => {
      if (socket === this.ws) this.handleMessage(event.data);
    };
    socket.onclose = () => this.handleClose(socket, reconnect);
    socket.onerror = (event) => this.handleError(socket, reconnect, event);
  }

  /** Takes the current socket out of service without a reconnect. */
  private dropSocket(): void {
    const socket = this.ws;
    if (!socket) return;
    this.ws = null;
    // No-op handlers rather than null: `ws` throws on an 'error' event nobody listens to.
    socket.onopen = noop;
    socket.onmessage = noop;
    socket.onclose = noop;
    socket.onerror = noop;
    this.stopPing();
    this.failPending();
    this.failOpenWaiters();
    this.closeQuietly(socket);
  }

  private handleOpen(socket: BrokerSocket): void {
    if (socket !== this.ws) return;
    this.setStatus("connected");
    this.reconnectDelay = FIRST_RECONNECT_DELAY_MS;
    this.startPing(socket);
    const waiters = this.openWaiters;
    this.openWaiters = [];
    for (const waiter of waiters) waiter.open();
    this.restoreSubscriptions();
  }

  private handleClose(socket: BrokerSocket, reconnect: () => void): void {
    if (socket !== this.ws) return;
    this.ws = null;
    this.stopPing();
    this.log.info(`${TAG} connection closed`);
    this.afterClose(reconnect);
  }

  private handleError(socket: BrokerSocket, reconnect: () => void, event: unknown): void {
    if (socket !== this.ws) return;
    // Browsers say nothing about the cause; Node's `ws` gives a message.
    const cause = isRecord(event) && typeof event.message === "string" ? `: ${event.message}` : "";
    this.log.warn(`${TAG} socket error${cause}`);
    this.closeQuietly(socket);
    // Run the close path now rather than trusting a close event to follow the error.
    this.handleClose(socket, reconnect);
  }

  private afterClose(reconnect: () => void): void {
    this.setStatus("disconnected");
    this.failPending();
    this.failOpenWaiters();
    this.scheduleReconnect(reconnect);
  }

  /** The next attempt after the current back-off delay, which then doubles up to its cap. */
  private scheduleReconnect(reconnect: () => void): number {
    const delay = this.reconnectDelay;
    if (this.reconnectTimer !== null) clearTimeout(this.reconnectTimer);
    this.reconnectTimer = setTimeout(() => {
      this.reconnectTimer = null;
      reconnect();
    }, delay);
    this.reconnectDelay = Math.min(delay * 2, MAX_RECONNECT_DELAY_MS);
    return delay;
  }

  /**
   * Asks the refresher for a fresh one-time URL. A passing fault (no answer, a time-out, a server
   * error) keeps the back-off going, since open trades depend on the socket coming back; only a
   * refusal of the account's tokens (OtpRefusedError) ends reconnection.
   */
  private reconnectOtp(): void {
    const refresher = this.otpReconnect;
    if (!refresher) {
      this.log.info(`${TAG} no one-time URL refresher; staying disconnected`);
      this.endpoint = "none";
      return;
    }
    const generation = this.connectGeneration;
    let settled = false;
    const current = (): boolean => generation === this.connectGeneration && this.otpReconnect === refresher;
    const failed = (e: unknown): void => {
      if (settled) return;
      settled = true;
      clearTimeout(timer);
      if (!current()) return;
      if (e instanceof OtpRefusedError) {
        this.log.warn(`${TAG} one-time URL refused; staying disconnected`, e);
        this.otpReconnect = null;
        this.endpoint = "none";
        return;
      }
      const delay = this.scheduleReconnect(() => this.reconnectOtp());
      this.log.warn(`${TAG} one-time URL refresh failed; trying again in ${delay / 1000}s`, e);
    };
    const timer = setTimeout(() => failed(new Error("one-time URL refresh timed out")), OTP_REFRESH_TIMEOUT_MS);
    Promise.resolve()
      .then(refresher)
      .then((url) => {
        if (settled) return;
        if (typeof url !== "string" || url === "") throw new Error("refresher gave no URL");
        settled = true;
        clearTimeout(timer);
        if (current()) this.connectOtp(url);
      })
      .catch(failed);
  }

  private closeQuietly(socket: BrokerSocket): void {
    try {
      socket.close();
    } catch {
      // Already closing or closed: nothing left to do.
    }
  }

  private startPing(socket: BrokerSocket): void {
    this.stopPing();
    this.pingTimer = setInterval(() => {
      if (socket === this.ws && socket.readyState === SOCKET_OPEN) this.send({ ping: 1 }).catch(noop);
    }, PING_INTERVAL_MS);
  }

  private stopPing(): void {
    if (this.pingTimer !== null) clearInterval(this.pingTimer);
    this.pingTimer = null;
  }

  private setStatus(status: ConnectionStatus): void {
    this.currentStatus = status;
    for (const listener of [...this.statusListeners]) this.callStatusListener(listener, status);
  }

  private callStatusListener(listener: StatusListener, status: ConnectionStatus): void {
    try {
      listener(status);
    } catch (e) {
      this.log.error(`${TAG} status listener failed`, e);
    }
  }

  // ---- requests ----

  private request(request: BrokerRequest, onAnswer: PendingRequest["onAnswer"]): Promise<BrokerMessage> {
    const socket = this.ws;
    if (!socket || socket.readyState >= SOCKET_CLOSING) return Promise.reject(notConnected());
    if (socket.readyState === SOCKET_OPEN) return this.transmit(socket, request, onAnswer);
    return new Promise<BrokerMessage>((resolve, reject) => {
      this.openWaiters.push({
        open: () => {
          this.transmit(socket, request, onAnswer).then(resolve, reject);
        },
        fail: () => reject(closedBeforeOpen()),
      });
    });
  }

  private transmit(socket: BrokerSocket, request: BrokerRequest, onAnswer: PendingRequest["onAnswer"]): Promise<BrokerMessage> {
    const id = this.reqId++;
    return new Promise<BrokerMessage>((resolve, reject) => {
      this.pending.set(id, { resolve, reject, onAnswer });
      try {
        socket.send(JSON.stringify({ ...request, req_id: id }));
      } catch {
        this.pending.delete(id);
        reject(notConnected());
      }
    });
  }

  private failPending(): void {
    if (this.pending.size === 0) return;
    const waiting = [...this.pending.values()];
    this.pending.clear();
    for (const p of waiting) p.reject(connectionLost());
  }

  private failOpenWaiters(): void {
    const waiters = this.openWaiters;
    this.openWaiters = [];
    for (const waiter of waiters) waiter.fail();
  }

  private handleMessage(data: unknown): void {
    let message: unknown;
    try {
      message = JSON.parse(typeof data === "string" ? data : String(data));
    } catch {
      this.log.warn(`${TAG} dropped a message that is not JSON`);
      return;
    }
    if (!isRecord(message)) return;
    const msg = message as BrokerMessage;
    const reqId = msg.req_id;
    if (typeof reqId === "number" && reqId !== 0) {
      const waiting = this.pending.get(reqId);
      if (waiting) {
        this.pending.delete(reqId);
        if ("error" in msg) {
          waiting.reject(BrokerError.fromBroker(msg.error));
        } else {
          waiting.onAnswer?.(msg);
          waiting.resolve(msg);
        }
        return;
      }
    }
    const id = subscriptionId(msg);
    const record = id === undefined ? undefined : this.subs.get(id);
    if (!record) return;
    record.lastMsg = msg;
    for (const listener of [...record.callbacks]) this.callListener(listener, msg);
  }

  private callListener(listener: BrokerListener, msg: BrokerMessage): void {
    try {
      listener(msg);
    } catch (e) {
      // One faulty screen must not starve the others of the stream.
      this.log.error(`${TAG} listener failed`, e);
    }
  }

  // ---- subscriptions ----

  /**
   * `claim` is asked right before the listener joins: it lets a restore leave out a listener whose
   * release came while the new stream was being set up.
   */
  private async subscribeAs(request: BrokerRequest, listener: BrokerListener, claim: () => boolean): Promise<Release> {
    const key = requestKey(request);
    const existing = this.subsByKey.get(key);
    if (existing !== undefined && this.subs.has(existing)) return this.join(existing, key, request, listener, claim);
    const exchange = this.pendingSubscribes.get(key) ?? this.startExchange(key, request);
    const id = await exchange;
    if (id === null) return noop;
    return this.join(id, key, request, listener, claim);
  }

  private startExchange(key: string, request: BrokerRequest): Promise<string | null> {
    const onAnswer = (answer: BrokerMessage): void => {
      const id = subscriptionId(answer);
      if (id === undefined) return;
      // Registered as the answer arrives, so stream messages right behind it are not lost.
      this.subs.set(id, { key, request, callbacks: new Set(), historyMsg: answer, lastMsg: answer });
      this.subsByKey.set(key, id);
    };
    const exchange = this.requestStream(request, onAnswer).then((answer) => subscriptionId(answer) ?? null);
    this.pendingSubscribes.set(key, exchange);
    const settle = (): void => {
      if (this.pendingSubscribes.get(key) === exchange) this.pendingSubscribes.delete(key);
    };
    exchange.then(settle, settle);
    return exchange;
  }

  /** Sends a subscribe request, trying once more after a pause when the broker says "AlreadySubscribed". */
  private async requestStream(request: BrokerRequest, onAnswer: PendingRequest["onAnswer"]): Promise<BrokerMessage> {
    const full = { ...request, subscribe: 1 };
    try {
      return await this.request(full, onAnswer);
    } catch (e) {
      if (!isAlreadySubscribed(e)) throw e;
      this.log.warn(`${TAG} AlreadySubscribed for ${JSON.stringify(full)} - retrying once`, e);
    }
    await new Promise((resolve) => setTimeout(resolve, ALREADY_SUBSCRIBED_RETRY_MS));
    try {
      return await this.request(full, onAnswer);
    } catch (e) {
      if (isAlreadySubscribed(e)) throw subscriptionConflict(e.message);
      throw e;
    }
  }

  private join(id: string, key: string, request: BrokerRequest, listener: BrokerListener, claim: () => boolean): Promise<Release> | Release {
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
    this.send({ forget: id }).catch(noop);
  }

  /**
   * After each open: every listener of every stream subscribes again; listeners that shared a stream
   * share the new one. A listener whose restore is cut off by another drop waits for the next open;
   * one the broker refuses is dropped.
   */
  private restoreSubscriptions(): void {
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

  private forgetOwedIfEmpty(key: string, owed: Restoring): void {
    if (owed.listeners.size === 0 && this.restoring.get(key) === owed) this.restoring.delete(key);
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

/** Origin and path only: a one-time URL carries its password in the query. */
function describeUrl(url: string): string {
  try {
    const u = new URL(url);
    return `${u.protocol}//${u.host}${u.pathname}`;
  } catch {
    return "an invalid address";
  }
}

/** The UI's one broker client. */
export const derivWs = new DerivWsClient();
