// The community counters: users active now and all traders, refreshed every minute. An answer that
// arrives after a newer one (a slow request overtaken) is dropped, so the counters never step back
// to older figures.
import { useEffect, useState } from "react";
import { formatFixed } from "../shell/format";
import { useDashboardDeps } from "./dashboardDeps";

export const STATS_POLL_MS = 60_000;

interface Counters {
  active: number | null;
  total: number | null;
}

function counter(value: unknown): number | null {
  return typeof value === "number" && Number.isFinite(value) ? value : null;
}

function shown(value: number | null): string {
  return value === null ? "…" : formatFixed(value, 0);
}

export function CommunityStats() {
  const deps = useDashboardDeps();
  const [counters, setCounters] = useState<Counters>({ active: null, total: null });

  useEffect(() => {
    let asked = 0;
    let applied = 0;
    let current = true;
    const ask = () => {
      asked += 1;
      const request = asked;
      deps.statsPublic().then(
        (stats) => {
          if (!current || request < applied) return;
          applied = request;
          setCounters((shownNow) => ({
            active: counter(stats?.active_users) ?? shownNow.active,
            total: counter(stats?.total_users) ?? shownNow.total,
          }));
        },
        () => {
          // A failed poll keeps the figures shown; the next poll tries again.
        },
      );
    };
    ask();
    const timer = setInterval(ask, STATS_POLL_MS);
    return () => {
      current = false;
      clearInterval(timer);
    };
  }, [deps]);

  return (
    <div className="dash-community" aria-label="Community">
      <div className="card dash-metric">
        <span className="dash-metric-label">Active now</span>
        <span className="dash-metric-value num" data-testid="stat-active">
          {shown(counters.active)}
        </span>
      </div>
      <div className="card dash-metric">
        <span className="dash-metric-label">Total traders</span>
        <span className="dash-metric-value num" data-testid="stat-total">
          {shown(counters.total)}
        </span>
      </div>
    </div>
  );
}
