// Requests over the broker socket: each gets a `req_id` that is never reused, and the broker's answer
// carrying it completes the request, or fails it with a BrokerError. A request made while the socket
// is still opening waits for the open. When a socket is taken out of service every request still
// waiting on it fails, so no answer is ever matched across sockets.
import { BrokerError, closedBeforeOpen, connectionLost, isRecord, notConnected } from "./brokerError";
import { SOCKET_CLOSING, SOCKET_OPEN, type BrokerSocket } from "./socket";
import type { BrokerLog, BrokerMessage, BrokerRequest } from "./types";
import { TAG } from "./brokerConnection";

/** Runs synchronously when the answer arrives, before any later message is handled. */
export type AnswerHook = (message: BrokerMessage) => void;

interface PendingRequest {
  resolve: (message: BrokerMessage) => void;
  reject: (error: BrokerError) => void;
  onAnswer: AnswerHook | undefined;
}

interface OpenWaiter {
  open: () => void;
  fail: () => void;
}

export class BrokerRequests {
  private nextId = 1;
  private readonly pending = new Map<number, PendingRequest>();
  /** Requests made while the current socket is still connecting. */
  private openWaiters: OpenWaiter[] = [];

  /** `socket` gives the socket in service (opening or open), if any. */
  constructor(private readonly socket: () => BrokerSocket | null) {}

  /** Sends one request; completes with the broker's whole answer or fails with a BrokerError. */
  send(request: BrokerRequest, onAnswer?: AnswerHook): Promise<BrokerMessage> {
    const socket = this.socket();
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

  /** The socket in service has opened: requests held for it go out now. */
  opened(): void {
    const waiters = this.openWaiters;
    this.openWaiters = [];
    for (const waiter of waiters) waiter.open();
  }

  /** The socket in service is gone: sent requests fail as lost, held ones as never opened. */
  lost(): void {
    if (this.pending.size > 0) {
      const waiting = [...this.pending.values()];
      this.pending.clear();
      for (const p of waiting) p.reject(connectionLost());
    }
    const waiters = this.openWaiters;
    this.openWaiters = [];
    for (const waiter of waiters) waiter.fail();
  }

  /** Completes the request this message answers; false when it answers none. */
  settle(message: BrokerMessage): boolean {
    const reqId = message.req_id;
    if (typeof reqId !== "number" || reqId === 0) return false;
    const waiting = this.pending.get(reqId);
    if (!waiting) return false;
    this.pending.delete(reqId);
    if ("error" in message) {
      waiting.reject(BrokerError.fromBroker(message.error));
    } else {
      waiting.onAnswer?.(message);
      waiting.resolve(message);
    }
    return true;
  }

  private transmit(socket: BrokerSocket, request: BrokerRequest, onAnswer: AnswerHook | undefined): Promise<BrokerMessage> {
    const id = this.nextId++;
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
}

/** The message in a socket frame, or undefined (logged) for text that is not a JSON object. */
export function parseMessage(data: unknown, log: BrokerLog): BrokerMessage | undefined {
  let message: unknown;
  try {
    message = JSON.parse(typeof data === "string" ? data : String(data));
  } catch {
    log.warn(`${TAG} dropped a message that is not JSON`);
    return undefined;
  }
  return isRecord(message) ? (message as BrokerMessage) : undefined;
}
