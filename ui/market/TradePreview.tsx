// Boom 500 live from the broker on the trading chart: what the trade screen shows until its own
// controls are in place.
import { useEffect, useState } from "react";
import { derivWs } from "../broker/derivWs";
import { findMarket } from "../broker/constants";
import { formatPrice } from "../shell/format";
import { TradingChart } from "./TradingChart";

const PREVIEW_SYMBOL = "BOOM500";

export function TradePreview() {
  const [price, setPrice] = useState<number | null>(null);

  useEffect(() => {
    // Market data needs no account: use the public endpoint unless a socket is already up or coming.
    if (derivWs.status === "disconnected") derivWs.connectPublic();
  }, []);

  const label = findMarket(PREVIEW_SYMBOL)?.label ?? PREVIEW_SYMBOL;
  return (
    <section className="trade-preview" aria-label={`${label} chart`}>
      <div className="trade-preview-head">
        <h2>{label}</h2>
        <span className="trade-preview-price" data-testid="preview-price">
          {price === null ? "—" : formatPrice(price)}
        </span>
        <span className="trade-preview-note">1-minute candles · UTC</span>
      </div>
      <TradingChart symbol={PREVIEW_SYMBOL} onPrice={setPrice} />
    </section>
  );
}
