// The part of a WebSocket the broker client uses. The browser's WebSocket and the `ws` package both
// fit, and so does the in-process fake used by unit tests and the benchmark.

// Declared as a method so that handler parameter types are checked bivariantly: the browser hands a
// MessageEvent, `ws` its own event type, and the client only reads `data`.
type Handler<E> = { bivarianceHack(event: E): void }["bivarianceHack"];

export interface BrokerSocket {
  readonly readyState: number;
  onopen: Handler<unknown> | null;
  onmessage: Handler<{ data: unknown }> | null;
  onclose: Handler<unknown> | null;
  onerror: Handler<unknown> | null;
  send(data: string): void;
  close(code?: number, reason?: string): void;
}

export type BrokerSocketConstructor = new (url: string) => BrokerSocket;

export const SOCKET_CONNECTING = 0;
export const SOCKET_OPEN = 1;
export const SOCKET_CLOSING = 2;
export const SOCKET_CLOSED = 3;
