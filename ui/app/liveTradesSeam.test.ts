import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { closeAllAndWait, liveTradesSeam, stillOpenText, type LiveTradesSource } from "./liveTradesSeam";

/** A controller whose trades close when the test says the broker reported them. */
function fakeSource(live: number, sells: Promise<void> = Promise.resolve()) {
  const listeners = new Set<() => void>();
  // Closed trades stay listed until their session is journalled.
  const state = { live, listed: live };
  const source: LiveTradesSource = {
    liveTradesSummary: () => ({ count: state.live, markets: state.live > 0 ? ["Boom 500"] : [] }),
    closeAllPositions: vi.fn(() => sells),
    getSnapshot: () => ({ trades: Array.from({ length: state.listed }) }),
    subscribe: (l) => {
      listeners.add(l);
      return () => listeners.delete(l);
    },
  };
  const tell = () => {
    for (const l of listeners) l();
  };
  const reportClosed = (n: number) => {
    state.live -= n;
    tell();
  };
  const journalled = () => {
    state.listed = state.live;
    tell();
  };
  return { source, reportClosed, journalled, listeners };
}

describe("closeAllAndWait", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("resolves once the broker reported every trade closed and the sessions were journalled, not when the sells were answered", async () => {
    const { source, reportClosed, journalled, listeners } = fakeSource(5);
    let settled = false;
    const done = closeAllAndWait(source, 10_000).then(() => (settled = true));
    await vi.advanceTimersByTimeAsync(0);
    expect(source.closeAllPositions).toHaveBeenCalledTimes(1);
    expect(settled).toBe(false);
    reportClosed(3);
    await vi.advanceTimersByTimeAsync(0);
    expect(settled).toBe(false);
    reportClosed(2);
    await vi.advanceTimersByTimeAsync(0);
    expect(settled).toBe(false);
    journalled();
    await done;
    expect(listeners.size).toBe(0);
  });

  it("does not hold the user back for a journal step still due when the wait ends", async () => {
    const { source, reportClosed } = fakeSource(2);
    const done = closeAllAndWait(source, 10_000);
    reportClosed(2);
    await vi.advanceTimersByTimeAsync(10_000);
    await expect(done).resolves.toBeUndefined();
  });

  it("rejects with the trades still open after the wait", async () => {
    const { source, reportClosed, listeners } = fakeSource(5);
    const done = closeAllAndWait(source, 10_000);
    const outcome = done.catch((e: Error) => e.message);
    reportClosed(3);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(await outcome).toBe(stillOpenText(2));
    expect(stillOpenText(2)).toBe(
      "Could not close every trade: 2 trades are still open at Deriv. Try again, or sign out anyway.",
    );
    expect(listeners.size).toBe(0);
  });

  it("without a controller nothing is live and closing is immediate", async () => {
    const seam = liveTradesSeam(null);
    expect(seam.summary()).toEqual({ count: 0, markets: [] });
    await expect(seam.closeAll()).resolves.toBeUndefined();
  });
});
