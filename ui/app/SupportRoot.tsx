// The support context for the signed-in user: a new user (a sign-in after a sign-out, or an
// operator viewing the application as someone) gets a fresh context, so no message, seen id or
// unread count of the previous user carries over.

import type { ReactNode } from "react";
import { SupportProvider } from "../support/SupportContext";
import { useAccount } from "../vendor/AccountContext";

export function SupportRoot({ children }: { children: ReactNode }) {
  const { user } = useAccount();
  return <SupportProvider key={user?.id ?? "none"}>{children}</SupportProvider>;
}
