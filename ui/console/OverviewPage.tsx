// The console's first page: how many users there are, today's sessions, the latest sessions of
// all users and the downloads of the last 30 days. Loaded once each time the page is shown.

import { useEffect, useState } from "react";
import type { AdminStats } from "../vendor/apiTypesAdmin";
import { LOADING_TEXT } from "./ConsoleParts";
import { SessionsTable } from "./SessionsTable";
import { useConsoleDeps } from "./consoleDeps";
import { consoleMoney } from "./consoleFormat";
import "./overview.css";

type Load = { state: "loading" } | { state: "failed" } | { state: "loaded"; stats: AdminStats };

function Figure({ icon, label, value }: { icon: string; label: string; value: number }) {
  return (
    <section className="card console-figure" aria-label={label}>
      <div className="console-muted overview-figure-label">
        <i className={`ti ${icon}`} aria-hidden="true" /> {label}
      </div>
      <div className="console-figure-value num">{value}</div>
    </section>
  );
}

export function OverviewPage() {
  const { api } = useConsoleDeps();
  const [load, setLoad] = useState<Load>({ state: "loading" });

  useEffect(() => {
    let shown = true;
    api.adminStats().then(
      (stats) => {
        if (shown) setLoad(stats === null ? { state: "failed" } : { state: "loaded", stats });
      },
      () => {
        if (shown) setLoad({ state: "failed" });
      },
    );
    return () => {
      shown = false;
    };
  }, [api]);

  if (load.state === "loading") return <div className="card console-muted">{LOADING_TEXT}</div>;
  if (load.state === "failed") return <div className="card console-loss">Could not load stats.</div>;
  const { stats } = load;
  const sessions = stats.recent_sessions ?? [];
  const downloads = stats.downloads_last_30d ?? [];
  return (
    <>
      <div className="console-figures">
        <Figure icon="ti-users" label="Registered users" value={stats.users?.total ?? 0} />
        <Figure icon="ti-chart-candle" label="Sessions today" value={stats.sessions_today ?? 0} />
      </div>
      <section className="card" aria-label="Recent sessions">
        <div className="card-title">Recent sessions</div>
        <SessionsTable sessions={sessions} empty="No sessions yet" result={consoleMoney} withUser />
      </section>
      <section className="card" aria-label="Downloads (30d)">
        <div className="card-title">Downloads (30d)</div>
        {downloads.length === 0 ? (
          <div className="console-empty">No downloads yet</div>
        ) : (
          <div className="console-table-wrap">
            <table className="console-table">
              <thead>
                <tr>
                  <th>Platform</th>
                  <th>Downloads</th>
                </tr>
              </thead>
              <tbody>
                {downloads.map((d) => (
                  <tr key={d.platform}>
                    <td>{d.platform}</td>
                    <td>{d.n}</td>
                  </tr>
                ))}
              </tbody>
            </table>
          </div>
        )}
      </section>
    </>
  );
}
