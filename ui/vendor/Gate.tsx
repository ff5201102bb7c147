// The account gate at the root: sign-in, the operator console, the suspended screen or the terms,
// in that order, and otherwise the application. The presence heartbeat runs beside it.

import type { ReactNode } from "react";
import { gateView } from "./accountModel";
import { useAccount } from "./AccountContext";
import { PresenceHeartbeat } from "./PresenceHeartbeat";
import { SignInScreens } from "./SignInScreens";
import { SuspendedScreen } from "./SuspendedScreen";
import { TermsScreen } from "./TermsScreen";
import { useTermsCheck } from "./useTermsCheck";

/**
 * `console` is what an operator sees: the console, given by the composition root; `waiting` stands
 * in while the account is being read or the terms checked.
 */
export function Gate({
  children,
  console: consoleView,
  waiting = null,
}: {
  children: ReactNode;
  console: ReactNode;
  waiting?: ReactNode;
}) {
  const { ready, user, accountStatus, impersonating, logout } = useAccount();
  const viewing = impersonating !== null;
  const suspended = accountStatus?.status === "suspended";
  const { terms, markAccepted } = useTermsCheck(user, ready && user?.role !== "admin" && !suspended && !viewing);
  const view = gateView({ ready, user, accountStatus, impersonating: viewing, terms });

  let content: ReactNode = waiting;
  if (view === "sign-in") content = <SignInScreens />;
  else if (view === "console" && user !== null) content = consoleView;
  else if (view === "suspended") content = <SuspendedScreen onSignOut={logout} />;
  else if (view === "terms") content = <TermsScreen onAccepted={markAccepted} onSignOut={logout} />;
  else if (view === "app") content = children;

  return (
    <>
      <PresenceHeartbeat active={ready && user !== null && !viewing} />
      {content}
    </>
  );
}
