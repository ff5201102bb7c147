// What the dashboard's widgets take from outside: the public statistics of the Varnel server, the
// default browser, the clock and local storage. The screen uses the real ones; tests hand in fakes
// through the context.
import { createContext, useContext } from "react";
import { CONFIG } from "../config";
import { openExternal } from "../platform/host";
import type { PublicStats } from "../vendor/apiTypes";
import { serverApi } from "../vendor/serverApi";

export interface DashboardDeps {
  statsPublic: () => Promise<PublicStats | null>;
  openExternal: (url: string) => unknown;
  now: () => number;
  storage: () => Storage;
  communityChannelUrl: string;
}

export const defaultDashboardDeps: DashboardDeps = {
  statsPublic: () => serverApi.statsPublic(),
  openExternal: (url) => openExternal(url),
  now: () => Date.now(),
  storage: () => localStorage,
  communityChannelUrl: CONFIG.communityChannelUrl,
};

export const DashboardDepsContext = createContext<DashboardDeps>(defaultDashboardDeps);

export function useDashboardDeps(): DashboardDeps {
  return useContext(DashboardDepsContext);
}
