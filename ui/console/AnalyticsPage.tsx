// The console's "Analytics" page: who is online now, gathered by the server from the clients'
// presence beats (polled while the page is open), the daily unique users of the last 30 days and
// the users per country.

import { useEffect, useRef, useState } from "react";
import type { AnalyticsCountries, AnalyticsDaily, AnalyticsLive, OnlineUser } from "../vendor/apiTypesAdmin";
import { LatestRequest } from "../vendor/latestRequest";
import { countryBarWidths, dailyBarHeights, DAILY_CHART_HEIGHT, sessionDuration } from "./analytics";
import { useConsoleDeps } from "./consoleDeps";
import { EmptyRow, ErrorLine, LOADING_TEXT } from "./ConsoleParts";
import "./activity.css";

export const LIVE_FAILED_TEXT = "Could not load live activity.";
export const LIVE_POLL_MS = 15_000;

const EM_DASH = "—";

function Figure({
  icon,
  iconClass,
  label,
  value,
  testId,
}: {
  icon: string;
  iconClass?: string;
  label: string;
  value: string;
  testId: string;
}) {
  return (
    <div className="card console-figure" data-testid={testId}>
      <div className="console-figure-head">
        <i className={`ti ${icon}${iconClass ? ` ${iconClass}` : ""}`} aria-hidden="true" />
        <span>{label}</span>
      </div>
      <div className="console-figure-value">{value}</div>
    </div>
  );
}

function OnlineRow({ user }: { user: OnlineUser }) {
  return (
    <tr>
      <td>{user.name}</td>
      <td>{user.country_name || "Unknown"}</td>
      <td>{user.platform || EM_DASH}</td>
      <td>{sessionDuration(user.session_seconds)}</td>
      <td>
        <span className={`badge ${user.state === "active" ? "badge-buy" : "badge-amber"}`}>{user.state}</span>
      </td>
    </tr>
  );
}

function DailyChart({ daily }: { daily: AnalyticsDaily["daily"] }) {
  const heights = dailyBarHeights(daily.map((d) => d.unique_users));
  return (
    <div className="console-daily" style={{ height: DAILY_CHART_HEIGHT }} role="img" aria-label="Daily unique users">
      {daily.map((d, i) => (
        <div
          key={d.day}
          className="console-daily-bar"
          data-testid="daily-bar"
          title={`${d.day}: ${d.unique_users}`}
          style={{ height: heights[i] }}
        />
      ))}
    </div>
  );
}

function CountryBars({ label, rows }: { label: string; rows: AnalyticsCountries["active"] }) {
  const widths = countryBarWidths(rows.map((r) => r.count));
  return (
    <div className="console-bars" role="group" aria-label={label}>
      <div className="console-bars-label">{label}</div>
      {rows.length === 0 ? (
        <div className="console-muted">No data yet</div>
      ) : (
        rows.map((r, i) => (
          <div key={r.country} className="console-bar-row">
            <span className="console-bar-name">{r.country}</span>
            <span className="console-bar-track">
              <span className="console-bar-fill" data-testid="country-bar" style={{ display: "block", width: `${widths[i]}%` }} />
            </span>
            <span className="console-bar-count">{r.count}</span>
          </div>
        ))
      )}
    </div>
  );
}

export function AnalyticsPage() {
  const { api, timers } = useConsoleDeps();
  const [live, setLive] = useState<AnalyticsLive | null>(null);
  const [liveError, setLiveError] = useState<string | null>(null);
  const [daily, setDaily] = useState<AnalyticsDaily | null>(null);
  const [countries, setCountries] = useState<AnalyticsCountries | null>(null);
  const liveRequests = useRef(new LatestRequest());

  useEffect(() => {
    const requests = liveRequests.current;
    // A slow answer must not replace a newer one, and none is taken once the page has closed.
    const refresh = () =>
      void requests.run(
        () => api.adminAnalyticsLive(),
        (answer) => {
          setLiveError(null);
          if (answer !== null) setLive(answer);
        },
        () => setLiveError(LIVE_FAILED_TEXT),
      );
    refresh();
    const handle = timers.setInterval(refresh, LIVE_POLL_MS);
    return () => {
      timers.clearInterval(handle);
      requests.begin();
    };
  }, [api, timers]);

  useEffect(() => {
    let open = true;
    // The daily and country figures are loaded once; their cards keep "Loading…" on a failure.
    api.adminAnalyticsDaily().then(
      (answer) => {
        if (open && answer !== null) setDaily(answer);
      },
      () => {},
    );
    api.adminAnalyticsCountries().then(
      (answer) => {
        if (open && answer !== null) setCountries(answer);
      },
      () => {},
    );
    return () => {
      open = false;
    };
  }, [api]);

  const online = live === null ? [] : [...live.active, ...live.idle];
  return (
    <>
      <ErrorLine text={liveError} />
      <div className="console-figures">
        <Figure
          icon="ti-bolt"
          iconClass="console-bolt"
          label="Active right now"
          testId="figure-active"
          value={live === null ? EM_DASH : String(live.active.length)}
        />
        <Figure
          icon="ti-moon"
          label="Idle (minimized 5+ min)"
          testId="figure-idle"
          value={live === null ? EM_DASH : String(live.idle.length)}
        />
      </div>
      <section className="card" aria-labelledby="console-online-title">
        <h2 className="card-title" id="console-online-title">
          Active users
        </h2>
        <div className="console-table-wrap">
          <table className="console-table" aria-label="Active users">
            <thead>
              <tr>
                <th>Name</th>
                <th>Country</th>
                <th>Platform</th>
                <th>Session</th>
                <th>State</th>
              </tr>
            </thead>
            <tbody>
              {online.length === 0 ? (
                <EmptyRow columns={5}>{live === null ? LOADING_TEXT : "Nobody online right now"}</EmptyRow>
              ) : (
                online.map((u) => <OnlineRow key={u.user_id} user={u} />)
              )}
            </tbody>
          </table>
        </div>
      </section>
      <section className="card" aria-labelledby="console-daily-title">
        <h2 className="card-title" id="console-daily-title">
          Daily unique users (last 30 days)
        </h2>
        {daily === null ? <div className="console-muted">{LOADING_TEXT}</div> : <DailyChart daily={daily.daily} />}
      </section>
      <section className="card" aria-labelledby="console-countries-title">
        <h2 className="card-title" id="console-countries-title">
          Users by country
        </h2>
        {countries === null ? (
          <div className="console-muted">{LOADING_TEXT}</div>
        ) : (
          <>
            <CountryBars label="Registered" rows={countries.registered} />
            <CountryBars label="Active right now" rows={countries.active} />
          </>
        )}
      </section>
    </>
  );
}
