// An in-process stand-in for the broker's socket, for unit tests and the dispatch benchmark: the
// test plays the broker side (open, answer, stream, drop) and reads what the client sent.
import {
  SOCKET_CLOSED,
  SOCKET_CLOSING,
  SOCKET_CONNECTING,
  SOCKET_OPEN,
  type BrokerSocket,
  type BrokerSocketConstructor,
} from "./socket";

export type SentRequest = Record<string, unknown> & { req_id: number };

export class FakeBrokerSocket implements BrokerSocket {
  readyState = SOCKET_CONNECTING;
  readonly sent: SentRequest[] = [];
  onopen: ((event: unknown) => void) | null = null;
  onmessage: ((event: { data: unknown }) => void) | null = null;
  onclose: ((event: unknown) => void) | null = null;
  onerror: ((event: unknown) => void) | null = null;
  /** Called with every request the client sends; lets a test answer automatically. */
  onSend: ((request: SentRequest) => void) | null = null;

  constructor(readonly url: string) {}

  send(data: string): void {
    if (this.readyState !== SOCKET_OPEN) throw new Error("socket is not open");
    const request = JSON.parse(data) as SentRequest;
    this.sent.push(request);
    this.onSend?.(request);
  }

  /** Like a browser: the close event follows later, not inside the call. */
  close(): void {
    if (this.readyState >= SOCKET_CLOSING) return;
    this.readyState = SOCKET_CLOSING;
    void Promise.resolve().then(() => this.finishClose());
  }

  // ---- the broker's side ----

  accept(): void {
    this.readyState = SOCKET_OPEN;
    this.onopen?.({});
  }

  receive(message: Record<string, unknown>): void {
    this.receiveText(JSON.stringify(message));
  }

  receiveText(text: string): void {
    // A closing socket still hands over what arrived before the close.
    if (this.readyState !== SOCKET_OPEN && this.readyState !== SOCKET_CLOSING) return;
    this.onmessage?.({ data: text });
  }

  /** Answers the request with this `req_id`. */
  answer(reqId: number, body: Record<string, unknown>): void {
    this.receive({ ...body, req_id: reqId });
  }

  /** The connection is lost from the broker's side. */
  drop(): void {
    if (this.readyState === SOCKET_CLOSED) return;
    this.finishClose();
  }

  /** A network error; browsers follow it with a close event. */
  fail(): void {
    if (this.readyState === SOCKET_CLOSED) return;
    this.onerror?.({});
    this.finishClose();
  }

  /** Requests sent so far that carry this field. */
  sentWith(field: string): SentRequest[] {
    return this.sent.filter((r) => field in r);
  }

  last(): SentRequest {
    const r = this.sent[this.sent.length - 1];
    if (!r) throw new Error("nothing sent");
    return r;
  }

  private finishClose(): void {
    if (this.readyState === SOCKET_CLOSED) return;
    this.readyState = SOCKET_CLOSED;
    this.onclose?.({ code: 1006 });
  }
}

export interface FakeBroker {
  /** Socket constructor to hand to the client. */
  Impl: BrokerSocketConstructor;
  sockets: FakeBrokerSocket[];
  latest(): FakeBrokerSocket;
}

/** A fresh socket constructor that records every socket it makes. */
export function fakeBroker(): FakeBroker {
  const sockets: FakeBrokerSocket[] = [];
  class Recorded extends FakeBrokerSocket {
    constructor(url: string) {
      super(url);
      sockets.push(this);
    }
  }
  return {
    Impl: Recorded,
    sockets,
    latest() {
      const s = sockets[sockets.length - 1];
      if (!s) throw new Error("no socket was opened");
      return s;
    },
  };
}
