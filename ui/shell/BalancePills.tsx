// The top bar's balance pills: one for the first real and one for the first virtual account.
// A shown balance that changes from one known value to another pulses for 700 ms. A click switches
// to that account; while the login in use has live trades or a running bot, it asks first.

import { useEffect, useRef, useState } from "react";
import { pillAccounts } from "./balancePills";
import { formatMoney } from "./format";
import { LiveWorkDialog } from "./LiveWorkDialog";
import {
  hasLiveWork,
  useShellBalances,
  useShellBrokerSession,
  useShellConnection,
  useShellLiveTrades,
  type ShellLiveTradesSummary,
} from "./shellSeams";

export const PULSE_MS = 700;
const NOT_LIVE = "Not live - showing the last known balance";

function usePulse(balance: number | undefined): boolean {
  const previous = useRef<number | undefined>(balance);
  const [pulsing, setPulsing] = useState(false);
  useEffect(() => {
    const before = previous.current;
    previous.current = balance;
    if (before === undefined || balance === undefined || before === balance) return;
    setPulsing(true);
    const timer = setTimeout(() => setPulsing(false), PULSE_MS);
    return () => clearTimeout(timer);
  }, [balance]);
  return pulsing;
}

interface PillProps {
  loginId: string;
  label: string;
  balance: number | undefined;
  active: boolean;
  live: boolean;
  onSelect: (loginId: string) => void;
}

function BalancePill({ loginId, label, balance, active, live, onSelect }: PillProps) {
  const pulsing = usePulse(balance);
  const classes = ["balance-pill", active ? "active" : "", live ? "" : "stale", pulsing ? "pulse" : ""].filter(Boolean).join(" ");
  return (
    <button
      type="button"
      className={classes}
      title={live ? undefined : NOT_LIVE}
      data-login={loginId}
      aria-pressed={active}
      onClick={() => onSelect(loginId)}
    >
      <span className="balance-pill-label">{label} · </span>
      {balance === undefined ? (
        <span className="shimmer shimmer-pill" role="status" aria-label="Loading balance" />
      ) : (
        <span className="balance-pill-value num">{formatMoney(balance)}</span>
      )}
    </button>
  );
}

/** A switch waiting for the user's answer: where to, and what was live when asked. */
interface PendingSwitch {
  loginId: string;
  live: ShellLiveTradesSummary;
}

export function BalancePills() {
  const { auth, activeLogin, switchAccount } = useShellBrokerSession();
  const { connectionState } = useShellConnection();
  const { balances } = useShellBalances();
  const liveTrades = useShellLiveTrades();
  const [pending, setPending] = useState<PendingSwitch | null>(null);
  const pills = pillAccounts(auth);
  if (pills.length === 0) return null;

  const switchTo = (loginId: string) => void switchAccount(loginId).catch(() => {});
  const select = (loginId: string) => {
    if (loginId !== activeLogin) {
      const live = liveTrades.summary("switch");
      if (hasLiveWork(live)) {
        setPending({ loginId, live });
        return;
      }
    }
    switchTo(loginId);
  };

  return (
    <>
      <div className="balance-pills">
        {pills.map(({ entry, label }) => (
          <BalancePill
            key={entry.loginid}
            loginId={entry.loginid}
            label={label}
            balance={balances[entry.loginid]?.balance}
            active={entry.loginid === activeLogin}
            live={connectionState === "online"}
            onSelect={select}
          />
        ))}
      </div>
      {pending !== null && (
        <LiveWorkDialog
          action="switch"
          live={pending.live}
          onCancel={() => setPending(null)}
          onConfirm={() => {
            setPending(null);
            switchTo(pending.loginId);
          }}
          onCloseAll={() => liveTrades.closeAll("switch")}
        />
      )}
    </>
  );
}
