// Which page serves each item of the console's navigation.

import type { ComponentType } from "react";
import { AnalyticsPage } from "./AnalyticsPage";
import { BroadcastsPage } from "./BroadcastsPage";
import { CataloguePage } from "./CataloguePage";
import type { ConsoleNavId } from "./consoleNav";
import { DerivConnectionsPage } from "./DerivConnectionsPage";
import { OverviewPage } from "./OverviewPage";
import { ReviewsPage } from "./ReviewsPage";
import { SettingsPage } from "./SettingsPage";
import { SimAccountsPage } from "./SimAccountsPage";
import { UsersPage } from "./UsersPage";

export const CONSOLE_PAGES: Record<ConsoleNavId, ComponentType> = {
  overview: OverviewPage,
  users: UsersPage,
  bots: CataloguePage,
  analytics: AnalyticsPage,
  broadcasts: BroadcastsPage,
  reviews: ReviewsPage,
  deriv: DerivConnectionsPage,
  sim: SimAccountsPage,
  settings: SettingsPage,
};
