// The component tree, outermost first:
// ErrorBoundary → AccountProvider → ConnectionRoot (shell state, broker session, health and
// balances) → BotSessionProvider (BotRoot) → gate → SupportProvider
// (SupportRoot) → shell loader → trade sessions (TradeRoot) → MainShell.

import { lazy, StrictMode, Suspense } from "react";
import { ErrorBoundary } from "../shell/ErrorBoundary";
import { MainShell } from "../shell/MainShell";
import { ShellLoader } from "../shell/ShellLoader";
import { AccountProvider } from "../vendor/AccountContext";
import { Gate } from "../vendor/Gate";
import { BotRoot } from "./BotRoot";
import { ConnectionRoot } from "./ConnectionRoot";
import { SupportRoot } from "./SupportRoot";
import { TradeRoot } from "./TradeRoot";

// Only operators open the console, so its code loads when one signs in.
const ConsoleFrame = lazy(() => import("../console/ConsoleFrame").then((m) => ({ default: m.ConsoleFrame })));

const operatorConsole = (
  <Suspense fallback={null}>
    <ConsoleFrame />
  </Suspense>
);

export function App() {
  return (
    <StrictMode>
      <ErrorBoundary>
        <AccountProvider>
          <ConnectionRoot>
            <BotRoot>
              <Gate console={operatorConsole}>
                <SupportRoot>
                  <ShellLoader>
                    <TradeRoot>
                      <MainShell />
                    </TradeRoot>
                  </ShellLoader>
                </SupportRoot>
              </Gate>
            </BotRoot>
          </ConnectionRoot>
        </AccountProvider>
      </ErrorBoundary>
    </StrictMode>
  );
}
