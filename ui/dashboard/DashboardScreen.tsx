// The dashboard: the market widgets, the account balance, today's result and sessions from the
// session journal, and the community prompt. The shell keeps it mounted, so sessions that end while
// another screen is shown are here when the user comes back.
import { useCallback, useEffect, useState } from "react";
import { useShellBalances, useShellBrokerSession } from "../shell/shellSeams";
import { formatMoney } from "../shell/format";
import type { SessionRecord } from "../trading/types";
import { CommunityPrompt } from "./CommunityPrompt";
import { CommunityStats } from "./CommunityStats";
import { neverShowCommunityPrompt, shouldShowCommunityPrompt, snoozeCommunityPrompt } from "./communityPrompt";
import { useDashboardDeps } from "./dashboardDeps";
import { MarketOverviewCard } from "./MarketOverviewCard";
import { todaysFigures } from "./todaysFigures";
import { defaultTodaysSessionsDeps, followTodaysSessions, readTodaysSessions, type TodaysSessionsDeps } from "./todaysSessions";
import { TutorialCard } from "./TutorialCard";
import "./dashboard.css";

export const NO_SESSIONS_TEXT = "No sessions yet — place trades in the Trade tab and completed sessions appear here";

function useTodaysSessions(deps: TodaysSessionsDeps): SessionRecord[] {
  const [sessions, setSessions] = useState(() => readTodaysSessions(deps));
  useEffect(() => {
    // Read again on subscribing: a session may have ended between the first read and now.
    setSessions(readTodaysSessions(deps));
    return followTodaysSessions(deps, setSessions);
  }, [deps]);
  return sessions;
}

function useBalance(): number {
  const { auth, activeLogin } = useShellBrokerSession();
  const { balances } = useShellBalances();
  const loginId = activeLogin ?? auth?.loginid ?? null;
  return (loginId !== null ? balances[loginId]?.balance : undefined) ?? 0;
}

function Metric({ label, value, tone, testId }: { label: string; value: string; tone?: string; testId: string }) {
  return (
    <div className="card dash-metric">
      <span className="dash-metric-label">{label}</span>
      <span className={`dash-metric-value num${tone ? ` ${tone}` : ""}`} data-testid={testId}>
        {value}
      </span>
    </div>
  );
}

function RecentSessions({ rows }: { rows: ReturnType<typeof todaysFigures>["rows"] }) {
  return (
    <section className="card dash-sessions" aria-labelledby="dash-sessions-title">
      <h2 id="dash-sessions-title" className="card-title">
        Recent sessions
      </h2>
      <table className="dash-table" aria-labelledby="dash-sessions-title">
        <thead>
          <tr>
            <th scope="col">Time</th>
            <th scope="col">Symbol</th>
            <th scope="col">Trades</th>
            <th scope="col">Result</th>
          </tr>
        </thead>
        <tbody>
          {rows.length === 0 ? (
            <tr>
              <td colSpan={4} className="dash-empty muted">
                {NO_SESSIONS_TEXT}
              </td>
            </tr>
          ) : (
            rows.map((row) => (
              <tr key={row.key}>
                <td className="num">{row.time}</td>
                <td>{row.symbol}</td>
                <td className="num">{row.trades}</td>
                <td className={`num ${row.tone}`}>{row.result}</td>
              </tr>
            ))
          )}
        </tbody>
      </table>
    </section>
  );
}

export function DashboardScreen({ sessionsDeps = defaultTodaysSessionsDeps }: { sessionsDeps?: TodaysSessionsDeps }) {
  const deps = useDashboardDeps();
  const sessions = useTodaysSessions(sessionsDeps);
  const balance = useBalance();
  const figures = todaysFigures(sessions);

  // Asked once, when the screen is set up; the shell keeps it set up while other screens show.
  const [promptOpen, setPromptOpen] = useState(() => shouldShowCommunityPrompt(deps.now(), deps.storage()));
  const closePrompt = useCallback(() => {
    snoozeCommunityPrompt(deps.now(), deps.storage());
    setPromptOpen(false);
  }, [deps]);
  const joinCommunity = useCallback(() => {
    void deps.openExternal(deps.communityChannelUrl);
    closePrompt();
  }, [deps, closePrompt]);
  const never = useCallback(() => {
    neverShowCommunityPrompt(deps.storage());
    setPromptOpen(false);
  }, [deps]);

  return (
    <div className="dashboard">
      <div className="dash-hero">
        <MarketOverviewCard />
        <TutorialCard />
      </div>
      <CommunityStats />
      <div className="dash-metrics">
        <Metric label="Account balance" value={formatMoney(balance)} testId="metric-balance" />
        <Metric label="Today's P/L" value={figures.pl} tone={figures.plTone} testId="metric-pl" />
        <Metric label="Sessions today" value={String(figures.count)} testId="metric-sessions" />
      </div>
      <RecentSessions rows={figures.rows} />
      {promptOpen && <CommunityPrompt onJoin={joinCommunity} onClose={closePrompt} onNever={never} />}
    </div>
  );
}
