// The operator console's navigation: ids, labels and icons in display order.

export type ConsoleNavId = "overview" | "users" | "bots" | "analytics" | "broadcasts" | "reviews" | "deriv" | "sim" | "settings";

export interface ConsoleNavItem {
  id: ConsoleNavId;
  label: string;
  /** Tabler icon class, without the leading "ti". */
  icon: string;
}

export const CONSOLE_NAV: readonly ConsoleNavItem[] = [
  { id: "overview", label: "Overview", icon: "ti-layout-dashboard" },
  { id: "users", label: "Users", icon: "ti-users" },
  { id: "bots", label: "Bots", icon: "ti-robot" },
  { id: "analytics", label: "Analytics", icon: "ti-chart-bar" },
  { id: "broadcasts", label: "Broadcasts", icon: "ti-speakerphone" },
  { id: "reviews", label: "Reviews", icon: "ti-star" },
  { id: "deriv", label: "Deriv connections", icon: "ti-plug-connected" },
  { id: "sim", label: "Simulated accounts", icon: "ti-device-desktop-analytics" },
  { id: "settings", label: "Settings", icon: "ti-settings" },
];

export function consoleNavLabel(id: ConsoleNavId): string {
  return CONSOLE_NAV.find((item) => item.id === id)?.label ?? "";
}
