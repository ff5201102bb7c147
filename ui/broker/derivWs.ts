// The one client of the broker's WebSocket API, put together from its three layers: the connection
// (socket, keep-alive, back-off and reconnection), the requests (numbering and matching answers) and
// the subscriptions (shared streams, restored after every reconnect). Callers see only this class.
import { BrokerConnection, type ConnectionEvents } from "./brokerConnection";
import { BrokerRequests, parseMessage } from "./brokerRequests";
import { BrokerSubscriptions } from "./brokerSubscriptions";
import { DERIV_PUBLIC_WS_URL } from "./constants";
import type { BrokerSocketConstructor } from "./socket";
import type {
  BrokerListener,
  BrokerLog,
  BrokerMessage,
  BrokerRequest,
  ConnectOtpOptions,
  ConnectionStatus,
  Release,
  StatusListener,
} from "./types";

export { FIRST_RECONNECT_DELAY_MS, MAX_RECONNECT_DELAY_MS, OTP_REFRESH_TIMEOUT_MS, PING_INTERVAL_MS } from "./brokerConnection";
export { ALREADY_SUBSCRIBED_RETRY_MS } from "./brokerSubscriptions";
export type { SubscriptionRecord } from "./brokerSubscriptions";

export interface DerivWsOptions {
  /** Socket constructor; the global WebSocket (looked up at connect time) when absent. */
  WebSocketImpl?: BrokerSocketConstructor;
  /** Public endpoint opened by `connectPublic`. */
  publicUrl?: string;
  log?: BrokerLog;
}

const noop = (): void => {};

export class DerivWsClient {
  private readonly connection: BrokerConnection;
  private readonly requests: BrokerRequests;
  private readonly streams: BrokerSubscriptions;

  constructor(options: DerivWsOptions = {}) {
    const log = options.log ?? console;
    const events: ConnectionEvents = {
      opened: () => {
        this.requests.opened();
        this.streams.restore();
      },
      lost: () => this.requests.lost(),
      message: (data) => {
        const message = parseMessage(data, log);
        if (message && !this.requests.settle(message)) this.streams.deliver(message);
      },
      keepalive: () => {
        this.requests.send({ ping: 1 }).catch(noop);
      },
    };
    this.connection = new BrokerConnection({
      WebSocketImpl: options.WebSocketImpl,
      publicUrl: options.publicUrl ?? DERIV_PUBLIC_WS_URL,
      log,
      events,
    });
    this.requests = new BrokerRequests(() => this.connection.socket);
    this.streams = new BrokerSubscriptions(this.requests, log);
  }

  get status(): ConnectionStatus {
    return this.connection.status;
  }

  /** Calls the listener at once with the current status and on every change; returns its remover. */
  onStatus(listener: StatusListener): () => void {
    return this.connection.onStatus(listener);
  }

  /** Opens the public endpoint, unless an account socket is open or coming back (it carries market data too). */
  connectPublic(): void {
    this.connection.connectPublic();
  }

  connectOtp(url: string, options: ConnectOtpOptions = {}): void {
    this.connection.connectOtp(url, options);
  }

  /** Forgets every stream and closes the socket; a one-time URL is not re-entered afterwards. */
  logout(): void {
    this.streams.forgetAll();
    this.connection.logout();
  }

  /** Sends one request; completes with the broker's whole answer or fails with a BrokerError. */
  send(request: BrokerRequest): Promise<BrokerMessage> {
    return this.requests.send(request);
  }

  /**
   * Joins the listener to the broker stream for this request, starting the stream if needed.
   * A listener that joins an existing stream at once receives its first answer and newest message.
   */
  subscribe(request: BrokerRequest, listener: BrokerListener): Promise<Release> {
    return this.streams.subscribe(request, listener);
  }
}

/** The UI's one broker client. */
export const derivWs = new DerivWsClient();
