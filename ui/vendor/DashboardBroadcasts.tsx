// The dashboard with the operator's broadcasts above it.

import type { ComponentType } from "react";
import { Broadcasts } from "./Broadcasts";

export function withBroadcasts(Dashboard: ComponentType): ComponentType {
  function DashboardWithBroadcasts() {
    return (
      <>
        <Broadcasts />
        <Dashboard />
      </>
    );
  }
  DashboardWithBroadcasts.displayName = "DashboardWithBroadcasts";
  return DashboardWithBroadcasts;
}
