// The sign-in form: e-mail with the remembered addresses, password, and "remember my email".

import { useEffect, useRef, useState } from "react";
import { errorText } from "./accountModel";
import { useAccount } from "./AccountContext";
import { Field, onEnter, PasswordInput } from "./FormParts";
import { forgetEmail, loadRememberedEmails, updateRememberedEmails } from "./rememberedEmails";

export function SignInView({ onRegister, onForgot }: { onRegister: () => void; onForgot: () => void }) {
  const { login } = useAccount();
  const [email, setEmail] = useState("");
  const [password, setPassword] = useState("");
  const [remember, setRemember] = useState(true);
  const [remembered, setRemembered] = useState(loadRememberedEmails);
  const [listOpen, setListOpen] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const emailBox = useRef<HTMLDivElement>(null);
  const passwordId = useRef<string | null>(null);

  useEffect(() => {
    if (!listOpen) return;
    const onPress = (event: MouseEvent) => {
      if (emailBox.current !== null && event.target instanceof Node && !emailBox.current.contains(event.target))
        setListOpen(false);
    };
    document.addEventListener("mousedown", onPress);
    return () => document.removeEventListener("mousedown", onPress);
  }, [listOpen]);

  const submit = async () => {
    if (busy) return;
    const address = email.trim();
    if (address === "" || password === "") {
      setError("Enter your email and password");
      return;
    }
    setBusy(true);
    setError(null);
    try {
      await login(address, password);
      updateRememberedEmails(address, remember);
    } catch (failure) {
      setError(errorText(failure, "Sign in failed"));
      setBusy(false);
    }
  };

  const choose = (address: string) => {
    setEmail(address);
    setListOpen(false);
    if (passwordId.current !== null) document.getElementById(passwordId.current)?.focus();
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
      <Field label="Email">
        {(id) => (
          <div ref={emailBox} className="auth-field">
            <input
              id={id}
              className="input"
              type="email"
              autoComplete="email"
              value={email}
              onChange={(e) => setEmail(e.target.value)}
              onFocus={() => setListOpen(remembered.length > 0)}
              onKeyDown={onEnter(() => void submit())}
            />
            {listOpen && remembered.length > 0 && (
              <ul className="email-dropdown" role="listbox" aria-label="Remembered emails">
                {remembered.map((address) => (
                  <li key={address} className="email-option" role="option" aria-selected={address === email}>
                    <button type="button" onClick={() => choose(address)}>
                      {address}
                    </button>
                    <button
                      type="button"
                      className="icon-btn icon-btn-sm"
                      title="Forget this email"
                      aria-label="Forget this email"
                      onClick={() => {
                        const next = forgetEmail(address);
                        setRemembered(next);
                        if (next.length === 0) setListOpen(false);
                      }}
                    >
                      <i className="ti ti-x" aria-hidden="true" />
                    </button>
                  </li>
                ))}
              </ul>
            )}
          </div>
        )}
      </Field>
      <Field label="Password">
        {(id) => {
          passwordId.current = id;
          return (
            <PasswordInput
              id={id}
              autoComplete="current-password"
              value={password}
              onValue={setPassword}
              onKeyDown={onEnter(() => void submit())}
            />
          );
        }}
      </Field>
      <button type="button" className="auth-link auth-forgot" onClick={onForgot}>
        Forgot password?
      </button>
      <label className="auth-check">
        <input type="checkbox" checked={remember} onChange={(e) => setRemember(e.target.checked)} />
        Remember my email on this device
      </label>
      {error !== null && (
        <p className="auth-error" role="alert">
          {error}
        </p>
      )}
      <button type="submit" className="btn btn-primary auth-submit" disabled={busy}>
        {busy ? "Signing in…" : "Sign in"}
      </button>
      <p className="auth-foot">
        No account yet?{" "}
        <button type="button" className="auth-link" onClick={onRegister}>
          Create one
        </button>
      </p>
    </form>
  );
}
