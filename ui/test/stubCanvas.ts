// jsdom has no 2D canvas. The chart kit only needs its calls to succeed in unit tests; what it
// draws is checked in the browser tests.
import { afterAll, beforeAll } from "vitest";

function stubContext(canvas: HTMLCanvasElement): unknown {
  const store: Record<string | symbol, unknown> = { canvas };
  return new Proxy(store, {
    get: (target, prop) => {
      if (prop in target) return target[prop];
      if (prop === "measureText") return (text: string) => ({ width: text.length * 6 });
      return () => undefined;
    },
    set: (target, prop, value) => {
      target[prop] = value;
      return true;
    },
  });
}

/** Gives every canvas a context that accepts any call, for the tests of the calling file. */
export function stubCanvasInThisFile(): void {
  const original = HTMLCanvasElement.prototype.getContext;
  beforeAll(() => {
    HTMLCanvasElement.prototype.getContext = function (this: HTMLCanvasElement) {
      return stubContext(this);
    } as typeof HTMLCanvasElement.prototype.getContext;
  });
  afterAll(() => {
    HTMLCanvasElement.prototype.getContext = original;
  });
}
