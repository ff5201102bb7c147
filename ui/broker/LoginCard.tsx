// The broker login card: "start" opens the broker's page in the browser; "waiting" counts down
// while the deep link is awaited and offers the manual paste of the redirected address.

import { useEffect, useState } from "react";
import { errorMessage } from "./accounts";
import { useBrokerEnvironment, useBrokerSession } from "./BrokerContext";
import { OAUTH_REDIRECT_URI } from "./constants";
import { LOGIN_WAIT_SECONDS, countdownText } from "./loginCountdown";
import { signedInText } from "./deepLinkLogin";
import { onLoginProgress } from "./loginProgress";
import { clearPendingLogin, isLoginPending } from "./pendingLogin";

const OPEN_FAILED = "Could not open the browser. Please try again.";
const LOGIN_FAILED = "Deriv login failed. Please try again.";
const TIMED_OUT = "Sign-in timed out - try again.";
const EMPTY_URL = "Paste the URL you were redirected to after logging in";

export function BrokerLoginCard() {
  const { beginLogin, completeLogin } = useBrokerSession();
  const { notify, user } = useBrokerEnvironment();
  const [phase, setPhase] = useState<"start" | "waiting">("start");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [countdown, setCountdown] = useState(LOGIN_WAIT_SECONDS);
  const [manualOpen, setManualOpen] = useState(false);
  const [pasted, setPasted] = useState("");
  // A deep link is finishing the login outside the card.
  const [completing, setCompleting] = useState(false);

  /** After a failed finish: wait on only while the login can still complete, else offer a new start. */
  const showFailure = (message: string) => {
    setError(message);
    if (!isLoginPending()) setPhase("start");
  };

  useEffect(
    () =>
      onLoginProgress((progress) => {
        setCompleting(progress.phase === "completing");
        if (progress.phase === "completing") setError(null);
        if (progress.phase === "failed") showFailure(progress.message);
      }),
    [],
  );

  useEffect(() => {
    if (phase !== "waiting") return;
    const tick = setInterval(() => setCountdown((s) => Math.max(0, s - 1)), 1000);
    const expire = setTimeout(() => {
      clearPendingLogin();
      setPhase("start");
      setError(TIMED_OUT);
    }, LOGIN_WAIT_SECONDS * 1000);
    return () => {
      clearInterval(tick);
      clearTimeout(expire);
    };
  }, [phase]);

  const start = async () => {
    setBusy(true);
    setError(null);
    try {
      await beginLogin();
      setCountdown(LOGIN_WAIT_SECONDS);
      setManualOpen(false);
      setPhase("waiting");
    } catch (e) {
      setError(errorMessage(e, OPEN_FAILED));
    } finally {
      setBusy(false);
    }
  };

  const cancel = () => {
    clearPendingLogin();
    setPhase("start");
    setError(null);
  };

  const complete = async () => {
    const text = pasted.trim();
    if (text === "") {
      setError(EMPTY_URL);
      return;
    }
    setBusy(true);
    setError(null);
    try {
      await completeLogin(text);
      notify(signedInText(user?.name), "good");
    } catch (e) {
      showFailure(errorMessage(e, LOGIN_FAILED));
    } finally {
      setBusy(false);
    }
  };

  const errorLine = error !== null && (
    <p className="broker-login-error" role="alert">
      {error}
    </p>
  );

  if (phase === "start") {
    return (
      <div className="broker-login">
        <p className="veil-text">
          Sign in with your Deriv account in the browser. Varnel never sees your Deriv password — only the trading access it's
          granted.
        </p>
        {errorLine}
        <button
          type="button"
          className="btn btn-primary broker-login-wide"
          disabled={busy || completing}
          onClick={() => void start()}
        >
          {busy ? "Opening browser…" : "Login with Deriv"}
        </button>
        <p className="faint broker-login-hint">
          A browser window will open to log in - Varnel reconnects automatically once you approve access.
        </p>
      </div>
    );
  }

  return (
    <div className="broker-login">
      <div className="shimmer shimmer-bar" />
      <p className="veil-title broker-login-waiting" role="status">
        {completing ? "Finishing Deriv sign-in…" : "Waiting for Deriv sign-in…"}
      </p>
      <p className="veil-text">
        Approve access in the browser window - this finishes automatically. (
        <span className="num">{countdownText(countdown)}</span>)
      </p>
      {errorLine}
      <button type="button" className="btn btn-ghost broker-login-wide" onClick={cancel}>
        Cancel
      </button>
      <button type="button" className="broker-login-toggle" aria-expanded={manualOpen} onClick={() => setManualOpen((o) => !o)}>
        Having trouble? Connect manually{" "}
        <i className={`ti ${manualOpen ? "ti-chevron-up" : "ti-chevron-down"}`} aria-hidden="true" />
      </button>
      {manualOpen && (
        <div className="broker-login-manual">
          <p className="muted">
            If Varnel didn't reconnect automatically, copy the URL you were redirected to and paste it here.
          </p>
          <label className="broker-login-label" htmlFor="broker-redirected-url">
            Redirected URL
          </label>
          <input
            id="broker-redirected-url"
            className="input"
            value={pasted}
            placeholder={`${OAUTH_REDIRECT_URI}?code=…&state=…`}
            autoComplete="off"
            spellCheck={false}
            onChange={(e) => setPasted(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === "Enter" && !busy && !completing) void complete();
            }}
          />
          <button
            type="button"
            className="btn btn-primary broker-login-wide"
            disabled={busy || completing}
            onClick={() => void complete()}
          >
            {busy || completing ? "Signing in…" : "Complete sign in"}
          </button>
        </div>
      )}
    </div>
  );
}
