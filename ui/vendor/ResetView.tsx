// Password reset in four steps: e-mail, the 6-digit code sent to it, a new password, done.

import { useState } from "react";
import { errorText } from "./accountModel";
import { CodeBoxes } from "./CodeBoxes";
import { CODE_LENGTH } from "./codeInput";
import { Field, onEnter, PasswordInput } from "./FormParts";
import { PasswordRuleList } from "./PasswordRules";
import { passwordRulesHold } from "./passwordRules";
import { serverApi } from "./serverApi";

type Step = "email" | "code" | "password" | "done";

function ErrorLine({ error }: { error: string | null }) {
  return error === null ? null : (
    <p className="auth-error" role="alert">
      {error}
    </p>
  );
}

export function ResetView({ onSignIn }: { onSignIn: () => void }) {
  const [step, setStep] = useState<Step>("email");
  const [email, setEmail] = useState("");
  const [code, setCode] = useState("");
  const [resetToken, setResetToken] = useState("");
  const [password, setPassword] = useState("");
  const [confirm, setConfirm] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const run = async (action: () => Promise<void>, fallback: string) => {
    if (busy) return;
    setBusy(true);
    setError(null);
    try {
      await action();
    } catch (failure) {
      setError(errorText(failure, fallback));
    } finally {
      setBusy(false);
    }
  };

  const sendCode = () => {
    if (email.trim() === "") {
      setError("Enter your email");
      return;
    }
    void run(async () => {
      await serverApi.forgotPassword(email.trim());
      setCode("");
      setStep("code");
    }, "Something went wrong");
  };

  const verify = () => {
    if (code.length !== CODE_LENGTH) return;
    void run(async () => {
      const answer = await serverApi.verifyResetCode(email.trim(), code);
      if (!answer?.reset_token) throw new Error("no reset token");
      setResetToken(answer.reset_token);
      setStep("password");
    }, "Invalid or expired code");
  };

  const passwordReady = passwordRulesHold(password) && confirm === password;
  const save = () => {
    if (!passwordReady) return;
    void run(async () => {
      await serverApi.resetPassword(resetToken, password);
      setStep("done");
    }, "Could not reset your password");
  };

  const submit = (action: () => void) => (event: { preventDefault: () => void }) => {
    event.preventDefault();
    action();
  };

  if (step === "email") {
    return (
      <form className="auth-form" noValidate onSubmit={submit(sendCode)}>
        <p className="auth-hint">Enter your account email and we'll send a 6-digit code to reset your password.</p>
        <Field label="Email">
          {(id) => (
            <input
              id={id}
              className="input"
              type="email"
              autoComplete="email"
              value={email}
              onChange={(e) => setEmail(e.target.value)}
              onKeyDown={onEnter(sendCode)}
            />
          )}
        </Field>
        <ErrorLine error={error} />
        <button type="submit" className="btn btn-primary auth-submit" disabled={busy}>
          {busy ? "Sending…" : "Send reset code"}
        </button>
        <p className="auth-foot">
          <button type="button" className="auth-link" onClick={onSignIn}>
            Back to sign in
          </button>
        </p>
      </form>
    );
  }

  if (step === "code") {
    return (
      <form className="auth-form" noValidate onSubmit={submit(verify)}>
        <p className="auth-hint">
          If an account exists for <b>{email.trim()}</b>, a 6-digit code was just sent. It expires in 10 minutes.
        </p>
        <CodeBoxes value={code} onChange={setCode} disabled={busy} />
        <ErrorLine error={error} />
        <button type="submit" className="btn btn-primary auth-submit" disabled={busy || code.length !== CODE_LENGTH}>
          {busy ? "Verifying…" : "Verify code"}
        </button>
        <p className="auth-foot">
          <button
            type="button"
            className="auth-link"
            onClick={() => {
              setCode("");
              setError(null);
              setStep("email");
            }}
          >
            Use a different email
          </button>
        </p>
      </form>
    );
  }

  if (step === "password") {
    return (
      <form className="auth-form" noValidate onSubmit={submit(save)}>
        <Field label="New password">
          {(id) => <PasswordInput id={id} autoComplete="new-password" value={password} onValue={setPassword} />}
        </Field>
        <PasswordRuleList password={password} />
        <Field label="Confirm new password">
          {(id) => (
            <PasswordInput id={id} autoComplete="new-password" value={confirm} onValue={setConfirm} onKeyDown={onEnter(save)} />
          )}
        </Field>
        {confirm !== "" && confirm !== password && <p className="auth-error">Passwords don't match</p>}
        <ErrorLine error={error} />
        <button type="submit" className="btn btn-primary auth-submit" disabled={busy || !passwordReady}>
          {busy ? "Saving…" : "Set new password"}
        </button>
      </form>
    );
  }

  return (
    <div className="auth-form">
      <p className="auth-hint">Your password has been changed. You can now sign in with your new password.</p>
      <button type="button" className="btn btn-primary auth-submit" onClick={onSignIn}>
        Back to sign in
      </button>
    </div>
  );
}
