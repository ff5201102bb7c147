// The main navigation: ids, labels and icons in display order, and which screen serves each id.

export type NavId = "dashboard" | "trade" | "positions" | "charts" | "signals" | "reviews" | "support" | "account" | "bots";

export interface NavItem {
  id: NavId;
  label: string;
  /** Tabler icon class, without the leading "ti". */
  icon: string;
}

export const NAV_ITEMS: readonly NavItem[] = [
  { id: "dashboard", label: "Dashboard", icon: "ti-layout-dashboard" },
  { id: "trade", label: "Trade", icon: "ti-arrows-exchange" },
  { id: "positions", label: "Positions", icon: "ti-layout-list" },
  { id: "charts", label: "Charts", icon: "ti-chart-candle" },
  { id: "signals", label: "Signals", icon: "ti-speakerphone" },
  { id: "reviews", label: "Reviews", icon: "ti-star" },
  { id: "support", label: "Support", icon: "ti-headset" },
  { id: "account", label: "Account", icon: "ti-user-circle" },
  // Added after the original eight, so their order stays as users and guides know it.
  { id: "bots", label: "Bots", icon: "ti-robot" },
];

/** Screens of the content area; the trade screen serves both "trade" and "positions". */
export type ScreenId = Exclude<NavId, "positions">;

/** Screens that stay mounted once shown, so their sessions, subscriptions and timers keep running. */
export const KEEP_MOUNTED: readonly ScreenId[] = ["dashboard", "trade"];

export function screenFor(nav: NavId): ScreenId {
  return nav === "positions" ? "trade" : nav;
}

export function navLabel(nav: NavId): string {
  return NAV_ITEMS.find((item) => item.id === nav)?.label ?? "";
}
