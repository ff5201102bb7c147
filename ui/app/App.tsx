// The component tree, outermost first. The support context takes its place here as it lands:
// ErrorBoundary → AccountProvider → ConnectionRoot (shell state, broker session, health and
// balances) → BotSessionProvider (BotRoot) → gate → SupportProvider → shell loader → trade sessions (TradeRoot)
// → MainShell.

import { StrictMode } from "react";
import { ErrorBoundary } from "../shell/ErrorBoundary";
import { MainShell } from "../shell/MainShell";
import { ShellLoader } from "../shell/ShellLoader";
import { AccountProvider } from "../vendor/AccountContext";
import { Gate } from "../vendor/Gate";
import { BotRoot } from "./BotRoot";
import { ConnectionRoot } from "./ConnectionRoot";
import { TradeRoot } from "./TradeRoot";

export function App() {
  return (
    <StrictMode>
      <ErrorBoundary>
        <AccountProvider>
          <ConnectionRoot>
            <BotRoot>
              <Gate>
                <ShellLoader>
                  <TradeRoot>
                    <MainShell />
                  </TradeRoot>
                </ShellLoader>
              </Gate>
            </BotRoot>
          </ConnectionRoot>
        </AccountProvider>
      </ErrorBoundary>
    </StrictMode>
  );
}
