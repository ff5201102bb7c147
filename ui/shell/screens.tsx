// The screen registry: one component per screen of the content area. Each screen replaces its own
// entry here when it lands; the shell only places them. The trade screen serves both "trade" and
// "positions" (it reads `nav` from useShellState() to pick its view).
// The dashboard, the first screen, comes with the shell; every other screen's code loads when it is
// first shown (the content area fetches the likely next ones ahead).

import type { ComponentType } from "react";
import type { ScreenId } from "./nav";
import { DashboardScreen } from "../dashboard/DashboardScreen";
import { withBroadcasts } from "../vendor/DashboardBroadcasts";
import { lazyView } from "./lazyView";

export type ScreenRegistry = Record<ScreenId, ComponentType>;

function ScreenPending() {
  return (
    <div className="screen-pending" role="status" aria-label="Loading…">
      <div className="shimmer shimmer-bar" />
      <div className="shimmer shimmer-bar short" />
    </div>
  );
}

const onDemand = (load: () => Promise<ComponentType>) => lazyView<object>(load, <ScreenPending />);

export const SCREENS: ScreenRegistry = {
  dashboard: withBroadcasts(DashboardScreen),
  trade: onDemand(() => import("../trade/TradeScreen").then((m) => m.TradeScreen)),
  charts: onDemand(() => import("../charts/ChartPage").then((m) => m.ChartPage)),
  signals: onDemand(() => import("../signals/SignalsPage").then((m) => m.SignalsPage)),
  reviews: onDemand(() => import("../reviews/ReviewsPage").then((m) => m.ReviewsPage)),
  support: onDemand(() => import("../support/SupportPage").then((m) => m.SupportPage)),
  account: onDemand(() => import("../settings/AccountPage").then((m) => m.AccountPage)),
  bots: onDemand(() => import("../bots/BotsScreen").then((m) => m.BotsScreen)),
};
