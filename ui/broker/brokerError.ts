// The error every failed broker request rejects with. Errors the broker reports keep every field
// of the broker's `error` object (`code`, `message`, `details`, ...); the client adds four of its own.

export class BrokerError extends Error {
  override readonly name = "BrokerError";
  readonly code: string;
  /** Every field of the broker's `error` object as received; empty for the client's own errors. */
  readonly fields: Readonly<Record<string, unknown>>;

  constructor(code: string, message: string, fields: Record<string, unknown> = {}) {
    super(message);
    this.code = code;
    this.fields = fields;
  }

  /** Wraps the `error` object of a broker answer; tolerates a malformed one. */
  static fromBroker(error: unknown): BrokerError {
    const fields = isRecord(error) ? error : {};
    const code = typeof fields.code === "string" && fields.code ? fields.code : "UnknownError";
    const message = typeof fields.message === "string" ? fields.message : "Unknown broker error";
    return new BrokerError(code, message, { ...fields });
  }
}

export const notConnected = (): BrokerError => new BrokerError("NotConnected", "Not connected to Deriv");
export const closedBeforeOpen = (): BrokerError => new BrokerError("NotConnected", "Connection closed before it opened");
export const connectionLost = (): BrokerError => new BrokerError("Disconnected", "Connection lost");
export const subscriptionConflict = (brokerMessage: string): BrokerError =>
  new BrokerError("SubscriptionConflict", `Could not establish subscription: ${brokerMessage}`);

/**
 * Thrown by a one-time URL refresher when the broker refuses the account's tokens for good; the
 * client then stops reconnecting. Any other refresher failure counts as passing.
 */
export class OtpRefusedError extends Error {
  override readonly name = "OtpRefusedError";

  constructor(message: string, cause?: unknown) {
    super(message, { cause });
  }
}

/** A plain object (not null, not an array), the shape every JSON message and stored value is checked for. */
export function isRecord(v: unknown): v is Record<string, unknown> {
  return typeof v === "object" && v !== null && !Array.isArray(v);
}
