// The screen registry: one component per screen of the content area. Each screen replaces its own
// entry here when it lands; the shell only places them. The trade screen serves both "trade" and
// "positions" (it reads `nav` from useShellState() to pick its view).

import type { ComponentType } from "react";
import type { ScreenId } from "./nav";
import { TradeScreen } from "../trade/TradeScreen";
import { ChartPage } from "../charts/ChartPage";
import { DashboardScreen } from "../dashboard/DashboardScreen";
import { withBroadcasts } from "../vendor/DashboardBroadcasts";
import { SupportPage } from "../support/SupportPage";
import { SignalsPage } from "../signals/SignalsPage";
import { AccountPage } from "../settings/AccountPage";
import { ReviewsPage } from "../reviews/ReviewsPage";
import { BotsScreen } from "../bots/BotsScreen";

export type ScreenRegistry = Record<ScreenId, ComponentType>;

export const SCREENS: ScreenRegistry = {
  dashboard: withBroadcasts(DashboardScreen),
  trade: TradeScreen,
  charts: ChartPage,
  signals: SignalsPage,
  reviews: ReviewsPage,
  support: SupportPage,
  account: AccountPage,
  bots: BotsScreen,
};
