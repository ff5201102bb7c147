// The component tree, outermost first. The bot context and the support context take their places
// here as they land:
// ErrorBoundary → AccountProvider → ConnectionProvider → BotSessionProvider → gate → SupportProvider
// → shell loader → MainShell.

import { StrictMode } from "react";
import { AccountProvider } from "../vendor/AccountContext";
import { Gate } from "../vendor/Gate";
import { ConnectionProvider } from "./ConnectionContext";
import { ErrorBoundary } from "./ErrorBoundary";
import { MainShell } from "./MainShell";
import { ShellLoader } from "./ShellLoader";

export function App() {
  return (
    <StrictMode>
      <ErrorBoundary>
        <AccountProvider>
          <ConnectionProvider>
            <Gate>
              <ShellLoader>
                <MainShell />
              </ShellLoader>
            </Gate>
          </ConnectionProvider>
        </AccountProvider>
      </ErrorBoundary>
    </StrictMode>
  );
}
