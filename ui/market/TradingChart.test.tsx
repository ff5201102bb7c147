import { act, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { TradingChart } from "./TradingChart";
import type { Level } from "./types";
import { stubCanvasInThisFile } from "../test/stubCanvas";

stubCanvasInThisFile();

const level = (id: string, price: number): Level => ({ id, price, color: "#22c55e", label: "TP" });

describe("TradingChart", () => {
  it("fills from the simulated market and keeps levels in step across a market switch", () => {
    const { rerender } = render(<TradingChart symbol="CRASH500" synthetic levels={[level("a", 3000), level("b", 3000)]} />);
    const frame = screen.getByTestId("trading-chart");
    expect(frame.dataset.candles).toBe("200");
    expect(frame.dataset.loading).toBe("false");
    expect(frame.dataset.levels).toBe("a b");

    rerender(<TradingChart symbol="CRASH500" synthetic levels={[level("b", 3000)]} />);
    expect(frame.dataset.levels).toBe("b");

    rerender(<TradingChart symbol="BOOM1000" synthetic levels={[level("b", 3000)]} />);
    expect(frame.dataset.symbol).toBe("BOOM1000");
    expect(frame.dataset.candles).toBe("200");
    expect(Number(frame.dataset.lastClose)).toBeGreaterThan(0.3 * 5800 - 1);
    expect(frame.dataset.levels).toBe("b");
  });

  it("shows the loading layer with the connection notice while the broker is not connected", () => {
    render(<TradingChart symbol="BOOM500" />);
    expect(screen.getByRole("status")).toHaveTextContent("Connecting to Deriv…");
    expect(screen.getByTestId("trading-chart").dataset.loading).toBe("true");
  });

  it("reports each newest close through onPrice", () => {
    vi.useFakeTimers();
    try {
      const prices: number[] = [];
      render(<TradingChart symbol="BOOM300N" synthetic onPrice={(p) => prices.push(p)} />);
      act(() => void vi.advanceTimersByTime(2000));
      expect(prices.length).toBeGreaterThanOrEqual(2);
      expect(String(prices[prices.length - 1])).toBe(screen.getByTestId("trading-chart").dataset.lastClose);
    } finally {
      vi.useRealTimers();
    }
  });
});
