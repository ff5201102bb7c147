// The component tree, outermost first. The bot context takes its place here when it lands:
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
import { SupportRoot } from "./SupportRoot";
import { TradeRoot } from "./TradeRoot";

export function App() {
  return (
    <StrictMode>
      <ErrorBoundary>
        <AccountProvider>
          <ConnectionRoot>
            <Gate>
              <SupportRoot>
                <ShellLoader>
                  <TradeRoot>
                    <MainShell />
                  </TradeRoot>
                </ShellLoader>
              </SupportRoot>
            </Gate>
          </ConnectionRoot>
        </AccountProvider>
      </ErrorBoundary>
    </StrictMode>
  );
}
