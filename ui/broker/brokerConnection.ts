// The broker socket itself: which endpoint is served (an account or the public one), opening and
// closing, the keep-alive, and reconnecting with back-off, asking for a fresh one-time URL each time
// for an account. It knows nothing of requests or streams; it tells its owner when a socket opens,
// when one is taken out of service, and what arrives on the one in service.
import { OtpRefusedError, isRecord } from "./brokerError";
import { SOCKET_OPEN, type BrokerSocket, type BrokerSocketConstructor } from "./socket";
import type { BrokerLog, ConnectOtpOptions, ConnectionStatus, OtpRefresher, StatusListener } from "./types";

export const PING_INTERVAL_MS = 30_000;
export const FIRST_RECONNECT_DELAY_MS = 1_000;
export const MAX_RECONNECT_DELAY_MS = 15_000;
/** A refresher that has not produced a one-time URL by then counts as failed, and the back-off goes on. */
export const OTP_REFRESH_TIMEOUT_MS = 20_000;

export const TAG = "[DerivWS]";

/**
 * Which endpoint the connection serves. An account socket (open, opening or waiting to reconnect)
 * outranks the public one, so market-data screens cannot knock an account off its socket.
 */
export type Endpoint = "none" | "public" | "account";

/** What the connection tells the layers above it. Each runs synchronously inside the event. */
export interface ConnectionEvents {
  /** The socket in service has opened; runs after status listeners have seen "connected". */
  opened: () => void;
  /** The socket in service closed or was replaced: nothing sent on it will be answered. */
  lost: () => void;
  /** A message arrived on the socket in service. */
  message: (data: unknown) => void;
  /** Sends the keep-alive, every PING_INTERVAL_MS while the socket is open. */
  keepalive: () => void;
}

export interface BrokerConnectionOptions {
  /** Socket constructor; the global WebSocket (looked up at connect time) when absent. */
  WebSocketImpl?: BrokerSocketConstructor | undefined;
  /** Public endpoint opened by `connectPublic`. */
  publicUrl: string;
  log: BrokerLog;
  events: ConnectionEvents;
}

const noop = (): void => {};

export class BrokerConnection {
  private ws: BrokerSocket | null = null;
  private currentStatus: ConnectionStatus = "disconnected";
  private readonly statusListeners = new Set<StatusListener>();
  private endpoint: Endpoint = "none";
  private pingTimer: ReturnType<typeof setInterval> | null = null;
  private reconnectTimer: ReturnType<typeof setTimeout> | null = null;
  private reconnectDelay = FIRST_RECONNECT_DELAY_MS;
  private otpReconnect: OtpRefresher | null = null;
  /** Grows with every connect and logout, so a refresher answer that arrives late is discarded. */
  private connectGeneration = 0;

  private readonly socketImpl: BrokerSocketConstructor | undefined;
  private readonly publicUrl: string;
  private readonly log: BrokerLog;
  private readonly events: ConnectionEvents;

  constructor(options: BrokerConnectionOptions) {
    this.socketImpl = options.WebSocketImpl;
    this.publicUrl = options.publicUrl;
    this.log = options.log;
    this.events = options.events;
  }

  get status(): ConnectionStatus {
    return this.currentStatus;
  }

  /** The socket in service (opening or open), if any. */
  get socket(): BrokerSocket | null {
    return this.ws;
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

  /**
   * Ends the account session: a one-time URL is not re-entered and the socket closes. Its close
   * still runs the usual path, so the public endpoint comes back on its own.
   */
  logout(): void {
    this.otpReconnect = null;
    this.endpoint = "none";
    this.connectGeneration++;
    const socket = this.ws;
    if (socket) closeQuietly(socket);
  }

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
      if (socket === this.ws) this.events.message(event.data);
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
    this.events.lost();
    closeQuietly(socket);
  }

  private handleOpen(socket: BrokerSocket): void {
    if (socket !== this.ws) return;
    this.setStatus("connected");
    this.reconnectDelay = FIRST_RECONNECT_DELAY_MS;
    this.startPing(socket);
    this.events.opened();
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
    closeQuietly(socket);
    // Run the close path now rather than trusting a close event to follow the error.
    this.handleClose(socket, reconnect);
  }

  private afterClose(reconnect: () => void): void {
    this.setStatus("disconnected");
    this.events.lost();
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

  private startPing(socket: BrokerSocket): void {
    this.stopPing();
    this.pingTimer = setInterval(() => {
      if (socket === this.ws && socket.readyState === SOCKET_OPEN) this.events.keepalive();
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
}

function closeQuietly(socket: BrokerSocket): void {
  try {
    socket.close();
  } catch {
    // Already closing or closed: nothing left to do.
  }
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
