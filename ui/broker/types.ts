// Shapes exchanged with the broker client. Broker field names keep the broker's own spelling.

/** One request object as a caller writes it; the client adds `req_id` (and `subscribe` for streams). */
export type BrokerRequest = Readonly<Record<string, unknown>>;

/** A whole message from the broker. Only the envelope fields are typed; everything else is the call's own. */
export interface BrokerMessage {
  msg_type?: string;
  req_id?: number;
  echo_req?: Record<string, unknown>;
  error?: unknown;
  subscription?: { id: string };
  [field: string]: unknown;
}

export type BrokerListener = (message: BrokerMessage) => void;

export type ConnectionStatus = "disconnected" | "connecting" | "connected";

export type StatusListener = (status: ConnectionStatus) => void;

/** Ends a listener's part in a subscription. Safe to call more than once. */
export type Release = () => void;

/** Yields a fresh one-time socket URL for the same account. */
export type OtpRefresher = () => Promise<string> | string;

export interface ConnectOtpOptions {
  otpReconnect?: OtpRefresher;
}

/** Keeps the diagnostic lines of the client; the console unless a test gives its own. */
export type BrokerLog = Pick<Console, "info" | "warn" | "error">;
