// The registration form. The country is detected from the caller's address and only shown.

import { useEffect, useState } from "react";
import { errorText } from "./accountModel";
import { useAccount } from "./AccountContext";
import { Field, onEnter, PasswordInput } from "./FormParts";
import { PasswordRuleList } from "./PasswordRules";
import { passwordRulesHold } from "./passwordRules";
import { serverApi } from "./serverApi";

export function RegisterView({ onSignIn }: { onSignIn: () => void }) {
  const { register } = useAccount();
  const [firstName, setFirstName] = useState("");
  const [lastName, setLastName] = useState("");
  const [email, setEmail] = useState("");
  const [country, setCountry] = useState("");
  const [password, setPassword] = useState("");
  const [confirm, setConfirm] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    let live = true;
    serverApi
      .metaDetectCountry()
      .then((answer) => {
        if (live && answer?.code && answer.name) setCountry(answer.name);
      })
      .catch(() => {});
    return () => {
      live = false;
    };
  }, []);

  const mismatch = confirm !== "" && confirm !== password;
  const complete =
    firstName.trim() !== "" &&
    lastName.trim() !== "" &&
    email.trim() !== "" &&
    passwordRulesHold(password) &&
    confirm === password;

  const submit = async () => {
    if (!complete || busy) return;
    setBusy(true);
    setError(null);
    try {
      await register(email.trim(), firstName.trim(), lastName.trim(), password);
    } catch (failure) {
      setError(errorText(failure, "Registration failed"));
      setBusy(false);
    }
  };

  return (
    <form
      className="auth-form"
      noValidate
      onSubmit={(event) => {
        event.preventDefault();
        void submit();
      }}
    >
      <div className="auth-row">
        <Field label="First name">
          {(id) => (
            <input
              id={id}
              className="input"
              autoComplete="given-name"
              placeholder="John"
              value={firstName}
              onChange={(e) => setFirstName(e.target.value)}
            />
          )}
        </Field>
        <Field label="Last name">
          {(id) => (
            <input
              id={id}
              className="input"
              autoComplete="family-name"
              placeholder="Doe"
              value={lastName}
              onChange={(e) => setLastName(e.target.value)}
            />
          )}
        </Field>
      </div>
      <Field label="Email">
        {(id) => (
          <input
            id={id}
            className="input"
            type="email"
            autoComplete="email"
            placeholder="you@example.com"
            value={email}
            onChange={(e) => setEmail(e.target.value)}
          />
        )}
      </Field>
      <Field label="Country">
        {(id) => (
          <input id={id} className="input" disabled placeholder="Detecting from your IP address…" value={country} readOnly />
        )}
      </Field>
      <Field label="Password">
        {(id) => (
          <PasswordInput
            id={id}
            autoComplete="new-password"
            placeholder="Create a password"
            value={password}
            onValue={setPassword}
          />
        )}
      </Field>
      <PasswordRuleList password={password} />
      <Field label="Confirm password">
        {(id) => (
          <PasswordInput
            id={id}
            autoComplete="new-password"
            placeholder="Re-enter your password"
            value={confirm}
            onValue={setConfirm}
            onKeyDown={onEnter(() => void submit())}
          />
        )}
      </Field>
      {mismatch && <p className="auth-error">Passwords don't match</p>}
      {error !== null && (
        <p className="auth-error" role="alert">
          {error}
        </p>
      )}
      <button type="submit" className="btn btn-primary auth-submit" disabled={!complete || busy}>
        {busy ? "Creating account…" : "Create account"}
      </button>
      <p className="auth-foot">
        Already have an account?{" "}
        <button type="button" className="auth-link" onClick={onSignIn}>
          Sign in
        </button>
      </p>
    </form>
  );
}
