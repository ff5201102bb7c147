// Small parts shared by the account forms: a labelled field and a password field with a
// visibility toggle.

import { useId, useState, type InputHTMLAttributes, type ReactNode } from "react";

export function Field({ label, children }: { label: string; children: (id: string) => ReactNode }) {
  const id = useId();
  return (
    <div className="auth-field">
      <span>
        <label htmlFor={id}>{label}</label>
      </span>
      {children(id)}
    </div>
  );
}

type PasswordInputProps = Omit<InputHTMLAttributes<HTMLInputElement>, "type" | "onChange" | "value"> & {
  value: string;
  onValue: (value: string) => void;
};

export function PasswordInput({ value, onValue, ...rest }: PasswordInputProps) {
  const [shown, setShown] = useState(false);
  const title = shown ? "Hide password" : "Show password";
  return (
    <div className="auth-password">
      <input
        {...rest}
        className="input"
        type={shown ? "text" : "password"}
        value={value}
        onChange={(e) => onValue(e.target.value)}
      />
      <button type="button" className="icon-btn icon-btn-sm" title={title} aria-label={title} onClick={() => setShown((s) => !s)}>
        <i className={`ti ${shown ? "ti-eye-off" : "ti-eye"}`} aria-hidden="true" />
      </button>
    </div>
  );
}

/** Runs `action` when Enter is pressed in the field. */
export function onEnter(action: () => void) {
  return (event: { key: string; preventDefault: () => void }) => {
    if (event.key !== "Enter") return;
    event.preventDefault();
    action();
  };
}
