// The component tree, outermost first. The bot context and the support context take their places
// here as they land:
// ErrorBoundary → AccountProvider → ConnectionRoot (shell state, broker session, health and
// balances) → BotSessionProvider → gate → SupportProvider → shell loader → trade sessions (TradeRoot)
// → MainShell.

import { StrictMode } from "react";
import { ErrorBoundary } from "../shell/ErrorBoundary";
import { MainShell } from "../shell/MainShell";
import { ShellLoader } from "../shell/ShellLoader";
import { AccountProvider } from "../vendor/AccountContext";
import { Gate } from "../vendor/Gate";
import { ConnectionRoot } from "./ConnectionRoot";
import { TradeRoot } from "./TradeRoot";

export function App() {
  return (
    <StrictMode>
      <ErrorBoundary>
        <AccountProvider>
          <ConnectionRoot>
            <Gate>
              <ShellLoader>
                <TradeRoot>
                  <MainShell />
                </TradeRoot>
              </ShellLoader>
            </Gate>
          </ConnectionRoot>
        </AccountProvider>
      </ErrorBoundary>
    </StrictMode>
  );
}
