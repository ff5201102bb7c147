// The favourite-market card: stars to choose the favourite, the market's price and its change since
// the card began following it, a small live chart (the simulated market for demo users) and the
// shortcut to trade it.
import { useCallback, useContext, useState } from "react";
import { MARKETS, findMarket, type Market } from "../broker/constants";
import { TradingChart } from "../market/TradingChart";
import { useShellState } from "../shell/ShellStateContext";
import { AccountContext } from "../vendor/AccountContext";
import { emptyPrice, priceRow, withPrice } from "./favoritePrice";

export const DEFAULT_FAVORITE = "BOOM500";
const CHART_HEIGHT = "220px";

/** The favourite's market: the stored code's entry, else the default (the second market). */
export function favoriteMarket(code: string | null | undefined): Market {
  return findMarket(code ?? DEFAULT_FAVORITE) ?? (MARKETS[1] as Market);
}

export function MarketOverviewCard() {
  const account = useContext(AccountContext);
  const { setPendingSymbol, setNav } = useShellState();
  const market = favoriteMarket(account?.accountStatus?.favorite_symbol);
  const synthetic = account?.user?.role === "demo";
  const setFavorite = account?.setFavoriteSymbol;

  // A new favourite forgets the old market's prices before anything is drawn for the new one.
  const [price, setPrice] = useState(() => emptyPrice(market.code));
  if (price.symbol !== market.code) setPrice(emptyPrice(market.code));

  const code = market.code;
  const onPrice = useCallback((value: number) => setPrice((state) => withPrice(state, code, value)), [code]);
  const row = priceRow(market, price);

  const trade = () => {
    setPendingSymbol(market.code);
    setNav("trade");
  };

  return (
    <section className="card dash-market" aria-label="Favourite market" data-symbol={market.code}>
      <div className="dash-stars" role="group" aria-label="Favourite market">
        {MARKETS.map((m) => {
          const favourite = m.code === market.code;
          return (
            <button
              key={m.code}
              type="button"
              title={m.label}
              aria-label={m.label}
              aria-pressed={favourite}
              className={`dash-star${favourite ? " dash-star-on" : ""}`}
              onClick={() => void setFavorite?.(m.code)}
            >
              <i className="ti ti-star" aria-hidden="true" />
            </button>
          );
        })}
      </div>
      <div className="dash-price-row">
        <h2 className="dash-market-name">{market.label}</h2>
        <span className="dash-price num" data-testid="favorite-price">
          {row.price}
        </span>
        {row.change !== null && (
          <span className={`dash-change num ${row.tone}`} data-testid="favorite-change">
            {row.change}
          </span>
        )}
      </div>
      {/* One chart per market: a chart left behind keeps its own callback, so its late prices
          carry its own market and are dropped. */}
      <TradingChart
        key={market.code}
        symbol={market.code}
        height={CHART_HEIGHT}
        onPrice={onPrice}
        synthetic={synthetic}
        testId="favorite-chart"
      />
      <button type="button" className="btn btn-primary dash-trade" onClick={trade}>
        Trade this market
      </button>
    </section>
  );
}
