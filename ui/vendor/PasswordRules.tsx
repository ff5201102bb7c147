// The rule list under a new-password field; each rule is ticked as soon as it holds.

import { PASSWORD_RULES } from "./passwordRules";

export function PasswordRuleList({ password }: { password: string }) {
  return (
    <ul className="password-rules" aria-label="Password rules">
      {PASSWORD_RULES.map((rule) => {
        const ok = rule.holds(password);
        return (
          <li key={rule.label} className={ok ? "ok" : undefined} data-ok={ok}>
            <i className={`ti ${ok ? "ti-check" : "ti-point"}`} aria-hidden="true" />
            {rule.label}
          </li>
        );
      })}
    </ul>
  );
}
