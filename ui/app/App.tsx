// The component tree, outermost first:
// ErrorBoundary → AccountProvider → ConnectionRoot (shell state, broker session, health and
// balances) → BotSessionProvider (BotRoot) → gate → SupportProvider
// (SupportRoot) → shell loader → trade sessions (TradeRoot) → what is live and the questions
// about it (LiveWorkRoot) → MainShell.
// Everything below the gate loads on demand, so the first screen (sign-in) paints with only the
// code above it.

import { StrictMode } from "react";
import { BootSplash } from "../shell/BootSplash";
import { ErrorBoundary } from "../shell/ErrorBoundary";
import { lazyView } from "../shell/lazyView";
import { AccountProvider } from "../vendor/AccountContext";
import { Gate } from "../vendor/Gate";
import { BotRoot } from "./BotRoot";
import { ConnectionRoot } from "./ConnectionRoot";

// Only operators open the console, so its code loads when one signs in.
const ConsoleFrame = lazyView(() => import("../console/ConsoleFrame").then((m) => m.ConsoleFrame), <BootSplash />);

/** The shell with the dashboard, the support context and the trade sessions, loaded past the gate. */
export const Application = lazyView(() => import("./Application").then((m) => m.Application), <BootSplash />);

const operatorConsole = <ConsoleFrame />;

export function App() {
  return (
    <StrictMode>
      <ErrorBoundary>
        <AccountProvider>
          <ConnectionRoot>
            <BotRoot>
              <Gate console={operatorConsole} waiting={<BootSplash />}>
                <Application />
              </Gate>
            </BotRoot>
          </ConnectionRoot>
        </AccountProvider>
      </ErrorBoundary>
    </StrictMode>
  );
}
