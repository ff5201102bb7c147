// The rules a new password must meet, shown as a ticked list under new-password fields. The
// server checks the same rules; the form only saves a round trip.

export interface PasswordRule {
  label: string;
  holds: (password: string) => boolean;
}

export const PASSWORD_RULES: readonly PasswordRule[] = [
  { label: "At least 8 characters", holds: (p) => p.length >= 8 },
  { label: "A lowercase letter", holds: (p) => /[a-z]/.test(p) },
  { label: "An uppercase letter", holds: (p) => /[A-Z]/.test(p) },
  { label: "A number", holds: (p) => /[0-9]/.test(p) },
  { label: "A special character", holds: (p) => /[^A-Za-z0-9]/.test(p) },
];

export function passwordRulesHold(password: string): boolean {
  return PASSWORD_RULES.every((rule) => rule.holds(password));
}
