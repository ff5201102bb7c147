// Keeps a chart bound to a candle source while chart, symbol and granularity stay the same; a new
// source or new callbacks alone do not rebind.
import { useEffect, useRef } from "react";
import type { CandleChart } from "./candleBinding";
import { attachCandleFeed } from "./priceFeed";
import type { CandleSource, LoadingListener } from "./types";

export function useCandleFeed(
  chart: CandleChart | null,
  symbol: string,
  granularity: number,
  onPrice: ((price: number) => void) | undefined,
  onLoadingChange: LoadingListener | undefined,
  source?: CandleSource,
): void {
  const latest = useRef({ onPrice, onLoadingChange, source });
  latest.current = { onPrice, onLoadingChange, source };
  useEffect(() => {
    if (!chart) return undefined;
    return attachCandleFeed(
      chart,
      symbol,
      granularity,
      () => latest.current.onPrice,
      () => latest.current.onLoadingChange,
      latest.current.source,
    );
  }, [chart, symbol, granularity]);
}
