import { act, fireEvent, render, screen } from "@testing-library/react";
import type { TradingChartProps } from "../market/TradingChart";
import { useShellState } from "../shell/ShellStateContext";
import { MarketOverviewCard } from "./MarketOverviewCard";
import { DashboardFixture } from "./testFixture";

// The chart is a stand-in that keeps the callback each mounted chart was given, by market, so a
// test can report prices from the chart of the market just left as well as from the new one.
const charts = new Map<string, TradingChartProps>();
vi.mock("../market/TradingChart", () => ({
  TradingChart: (props: TradingChartProps) => {
    if (!charts.has(props.symbol)) charts.set(props.symbol, props);
    return (
      <div data-testid={props.testId ?? "trading-chart"} data-symbol={props.symbol} data-synthetic={String(props.synthetic)} />
    );
  },
}));

beforeEach(() => charts.clear());

function report(symbol: string, price: number) {
  act(() => charts.get(symbol)?.onPrice?.(price));
}

function Nav() {
  const { nav, pendingSymbol } = useShellState();
  return <output aria-label="nav" data-nav={nav} data-pending={pendingSymbol ?? ""} />;
}

function renderCard(props: { favorite?: string | null; role?: string; setFavoriteSymbol?: (s: string) => void } = {}) {
  return render(
    <DashboardFixture {...props}>
      <MarketOverviewCard />
      <Nav />
    </DashboardFixture>,
  );
}

const price = () => screen.getByTestId("favorite-price");
const change = () => screen.queryByTestId("favorite-change");

describe("favourite-market card", () => {
  it.each([
    ["a known favourite", "CRASH1000", "Crash 1000"],
    ["no favourite", null, "Boom 500"],
    ["a favourite not among the markets", "VOL75", "Boom 500"],
  ])("shows %s", (_name, favorite, label) => {
    renderCard({ favorite });
    expect(screen.getByRole("heading", { name: label })).toBeInTheDocument();
    expect(screen.getByRole("button", { name: label })).toHaveAttribute("aria-pressed", "true");
  });

  it("shows the price and its change since the first price", () => {
    renderCard();
    expect(price()).toHaveTextContent("—");
    report("BOOM500", 5000);
    expect(price()).toHaveTextContent("5,000.000");
    expect(change()).toHaveTextContent("+0.00 (+0.00%)");
    report("BOOM500", 4950);
    expect(change()).toHaveTextContent("-50.00 (-1.00%)");
    expect(change()).toHaveClass("bad");
  });

  it("after a change of favourite shows no price of the old market, only the new market's own", () => {
    const setFavoriteSymbol = vi.fn();
    renderCard({ setFavoriteSymbol });
    report("BOOM500", 5000);
    fireEvent.click(screen.getByRole("button", { name: "Crash 1000" }));
    expect(setFavoriteSymbol).toHaveBeenCalledWith("CRASH1000");
    expect(screen.getByRole("heading", { name: "Crash 1000" })).toBeInTheDocument();
    expect(price()).toHaveTextContent("—");
    expect(change()).toBeNull();
    // The old market's chart still delivers a price before it is gone.
    report("BOOM500", 5001);
    expect(price()).toHaveTextContent("—");
    report("CRASH1000", 9000.5);
    expect(price()).toHaveTextContent("9,000.50");
    expect(change()).toHaveTextContent("+0.00 (+0.00%)");
  });

  it("forgets the base when the favourite changes and comes back", () => {
    renderCard();
    report("BOOM500", 5000);
    fireEvent.click(screen.getByRole("button", { name: "Crash 500" }));
    fireEvent.click(screen.getByRole("button", { name: "Boom 500" }));
    expect(price()).toHaveTextContent("—");
    report("BOOM500", 5100);
    expect(change()).toHaveTextContent("+0.00 (+0.00%)");
  });

  it("keeps the base when the favourite's own star is clicked again", () => {
    renderCard();
    report("BOOM500", 5000);
    fireEvent.click(screen.getByRole("button", { name: "Boom 500" }));
    report("BOOM500", 5050);
    expect(change()).toHaveTextContent("+50.00 (+1.00%)");
  });

  it.each([
    ["demo", "true"],
    ["user", "false"],
  ])("draws the simulated market for the %s role: %s", (role, synthetic) => {
    renderCard({ role });
    // Its own test id: the trade screen's chart, mounted beside it, keeps "trading-chart".
    expect(screen.getByTestId("favorite-chart")).toHaveAttribute("data-synthetic", synthetic);
  });

  it("hands the market to the trade screen", () => {
    renderCard({ favorite: "CRASH300N" });
    fireEvent.click(screen.getByRole("button", { name: "Trade this market" }));
    const nav = screen.getByRole("status", { name: "nav" });
    expect(nav).toHaveAttribute("data-nav", "trade");
    expect(nav).toHaveAttribute("data-pending", "CRASH300N");
  });
});
