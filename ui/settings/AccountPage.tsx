// The "Account" screen: who the user is signed in as at Varnel and at Deriv, the documents, signing
// out, removing the Deriv link, and the theme, sound and advanced-mode preferences.
import { useEffect, useRef, useState, type ReactNode } from "react";
import { useBrokerBalances, useBrokerSession } from "../broker/BrokerContext";
import type { AccountListEntry, Balances } from "../broker/sessionTypes";
import { LiveWorkDialog } from "../shell/LiveWorkDialog";
import { LogoutDialog } from "../shell/LogoutDialog";
import { MaskedLoginId } from "../shell/MaskedLoginId";
import { avatarInitials } from "../shell/initials";
import { maskLoginId } from "../shell/maskLoginId";
import { hasLiveWork, useShellAccount, useShellLiveTrades, type ShellLiveTradesSummary } from "../shell/shellSeams";
import { useShellState } from "../shell/ShellStateContext";
import type { DerivStatusAnswer, DocumentKey } from "../vendor/apiTypes";
import { ALLOWED_RECONNECTS, disconnectQuestion } from "./disconnectQuestion";
import { DocumentViewer } from "./DocumentViewer";
import { useSettingsDeps } from "./settingsDeps";
import { useSoundMute } from "./soundPreference";
import { Switch } from "./Switch";
import "./settings.css";

export const DISCONNECT_FAILED = "Could not disconnect. Please try again.";

function AccountsTable({
  accounts,
  balances,
  toggles,
}: {
  accounts: readonly AccountListEntry[];
  balances: Balances;
  /** Whether the ids get a reveal button (the simulated card) or are only masked. */
  toggles: boolean;
}) {
  return (
    <table className="settings-table">
      <thead>
        <tr>
          <th>Account</th>
          <th>Type</th>
          <th>Currency</th>
          <th className="num-cell">Balance</th>
        </tr>
      </thead>
      <tbody>
        {accounts.map((account) => {
          const balance = balances[account.loginid]?.balance;
          return (
            <tr key={account.loginid}>
              <td>
                {toggles ? <MaskedLoginId id={account.loginid} /> : <span className="num">{maskLoginId(account.loginid)}</span>}
              </td>
              <td>{account.is_virtual ? "Demo" : "Real"}</td>
              <td>{account.currency}</td>
              <td className="num num-cell">{balance === undefined ? "—" : balance.toFixed(2)}</td>
            </tr>
          );
        })}
      </tbody>
    </table>
  );
}

type DisconnectPhase = "idle" | "checking" | "asking" | "disconnecting";

function DerivCard({ linkStatus, onStatus }: { linkStatus: DerivStatusAnswer | null; onStatus: (s: DerivStatusAnswer) => void }) {
  const { auth, disconnectDeriv } = useBrokerSession();
  const { balances } = useBrokerBalances();
  const { toast } = useShellState();
  const deps = useSettingsDeps();
  const liveTrades = useShellLiveTrades();
  const [phase, setPhase] = useState<DisconnectPhase>("idle");
  // The live trades and the bot when the question about them opened, or null while it is closed.
  const [liveAsk, setLiveAsk] = useState<ShellLiveTradesSummary | null>(null);
  const mounted = useRef(true);
  useEffect(
    () => () => {
      mounted.current = false;
    },
    [],
  );
  const loginid = auth?.loginid ?? "";

  const disconnect = async () => {
    // The count decides whether this device can ever be linked again, so it is read anew at the
    // moment of asking; the one from when the page opened is only a fall-back.
    setPhase("checking");
    let remaining: number | null = linkStatus?.attempts_remaining ?? null;
    try {
      const fresh = await deps.derivStatus();
      if (fresh && typeof fresh.attempts_remaining === "number") {
        remaining = fresh.attempts_remaining;
        if (mounted.current) onStatus(fresh);
      }
    } catch {
      // Unknown unless the page had it already; the question says so.
    }
    if (!deps.confirm(disconnectQuestion(remaining))) {
      if (mounted.current) setPhase("idle");
      return;
    }
    // Without the link nothing watches the trades or runs the bot: the user decides about them first.
    const live = liveTrades.summary("leave");
    if (hasLiveWork(live)) {
      if (mounted.current) {
        setLiveAsk(live);
        setPhase("asking");
      }
      return;
    }
    await runDisconnect();
  };

  const runDisconnect = async () => {
    setPhase("disconnecting");
    try {
      await disconnectDeriv();
    } catch (error) {
      toast(error instanceof Error && error.message !== "" ? error.message : DISCONNECT_FAILED, "bad");
    }
    if (mounted.current) setPhase("idle");
  };

  return (
    <section className="card settings-card" aria-labelledby="settings-deriv">
      <h2 id="settings-deriv" className="card-title">
        Deriv account
      </h2>
      <div className="settings-who">
        <span className="avatar avatar-lg" aria-hidden="true">
          {avatarInitials(loginid, null)}
        </span>
        {loginid !== "" && <MaskedLoginId id={loginid} />}
      </div>
      <AccountsTable accounts={auth?.account_list ?? []} balances={balances} toggles={false} />
      {linkStatus !== null && (
        <p className="settings-line" data-testid="reconnect-attempts">
          Reconnection attempts used: {linkStatus.attempts_used} of {ALLOWED_RECONNECTS} ({linkStatus.attempts_remaining}{" "}
          remaining)
        </p>
      )}
      <p className="settings-hint">
        You connect Deriv once per device. Signing out of Varnel does not disconnect your Deriv link.
      </p>
      <button type="button" className="btn btn-sell" disabled={phase !== "idle"} onClick={() => void disconnect()}>
        {phase === "disconnecting" ? "Disconnecting…" : phase === "checking" ? "Checking…" : "Disconnect Deriv"}
      </button>
      {liveAsk !== null && (
        <LiveWorkDialog
          action="disconnect"
          live={liveAsk}
          onCancel={() => {
            setLiveAsk(null);
            setPhase("idle");
          }}
          onConfirm={() => {
            setLiveAsk(null);
            void runDisconnect();
          }}
          onCloseAll={liveTrades.closeAll}
        />
      )}
    </section>
  );
}

function SimulatedCard() {
  const { auth } = useBrokerSession();
  const { balances } = useBrokerBalances();
  return (
    <section className="card settings-card" aria-labelledby="settings-sim">
      <h2 id="settings-sim" className="card-title">
        Simulated trading access
      </h2>
      <p className="settings-hint">
        Simulated trading access - trades on this account are simulated by Varnel and do not involve a live Deriv account.
      </p>
      <AccountsTable accounts={auth?.account_list ?? []} balances={balances} toggles />
    </section>
  );
}

function PreferenceRow({ title, text, children }: { title: string; text: string; children: ReactNode }) {
  return (
    <div className="settings-pref">
      <div>
        <div className="settings-pref-title">{title}</div>
        <div className="settings-hint">{text}</div>
      </div>
      {children}
    </div>
  );
}

function PreferencesCard() {
  const { theme, setTheme, advancedMode, setAdvancedMode } = useShellState();
  const [muted, setMuted] = useSoundMute();
  const dark = theme === "dark";
  return (
    <section className="card settings-card" aria-labelledby="settings-prefs">
      <h2 id="settings-prefs" className="card-title">
        Preferences
      </h2>
      <PreferenceRow title="Theme" text="Dark is the Varnel default">
        <button type="button" className="btn btn-ghost btn-sm" onClick={() => setTheme(dark ? "light" : "dark")}>
          <i className={`ti ${dark ? "ti-sun" : "ti-moon"}`} aria-hidden="true" />
          {dark ? "Switch to light" : "Switch to dark"}
        </button>
      </PreferenceRow>
      <PreferenceRow title="Sound notifications" text="Support message send/receive sounds">
        <Switch on={!muted} label="Sound notifications" onChange={(on) => setMuted(!on)} />
      </PreferenceRow>
      <PreferenceRow title="Advanced trading mode" text="Show raw stake/multiplier and per-trade TP/SL on the Trade screen">
        <Switch on={advancedMode} label="Advanced trading mode" onChange={setAdvancedMode} />
      </PreferenceRow>
    </section>
  );
}

export function AccountPage() {
  const { user, logout } = useShellAccount();
  const liveTrades = useShellLiveTrades();
  const deps = useSettingsDeps();
  const [linkStatus, setLinkStatus] = useState<DerivStatusAnswer | null>(null);
  const [signOut, setSignOut] = useState<ShellLiveTradesSummary | null>(null);
  const [doc, setDoc] = useState<DocumentKey | null>(null);
  const demo = user?.role === "demo";

  useEffect(() => {
    if (demo) return;
    let alive = true;
    deps.derivStatus().then(
      (answer) => {
        if (alive && answer && typeof answer.attempts_remaining === "number") setLinkStatus(answer);
      },
      () => {},
    );
    return () => {
      alive = false;
    };
  }, [demo, deps]);

  return (
    <div className="settings-page">
      <section className="card settings-card" aria-labelledby="settings-varnel">
        <h2 id="settings-varnel" className="card-title">
          Varnel account
        </h2>
        <div className="settings-who">
          <span className="avatar avatar-lg" aria-hidden="true">
            {avatarInitials(user?.name, user?.email)}
          </span>
          <div>
            <div className="settings-name">{user?.name}</div>
            <div className="settings-hint">{user?.email}</div>
          </div>
        </div>
        <div className="settings-actions">
          <button type="button" className="btn btn-ghost btn-sm" onClick={() => setDoc("terms")}>
            Terms and Conditions
          </button>
          <button type="button" className="btn btn-ghost btn-sm" onClick={() => setDoc("privacy")}>
            Privacy Policy
          </button>
        </div>
        <button type="button" className="btn btn-ghost" onClick={() => setSignOut(liveTrades.summary())}>
          <i className="ti ti-logout" aria-hidden="true" />
          Sign out of Varnel
        </button>
      </section>
      {demo ? <SimulatedCard /> : <DerivCard linkStatus={linkStatus} onStatus={setLinkStatus} />}
      <PreferencesCard />
      {signOut !== null && (
        <LogoutDialog
          live={signOut}
          onCloseAll={liveTrades.closeAll}
          onCancel={() => setSignOut(null)}
          onConfirm={() => {
            setSignOut(null);
            logout();
          }}
        />
      )}
      {doc !== null && <DocumentViewer doc={doc} onClose={() => setDoc(null)} />}
    </div>
  );
}
