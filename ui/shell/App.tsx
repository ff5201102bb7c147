// The component tree, outermost first. The account context, the bot context, the account gate and
// the support context take their places here as they land:
// ErrorBoundary → AccountProvider → ConnectionProvider → BotSessionProvider → gate → SupportProvider
// → shell loader → MainShell.

import { StrictMode } from "react";
import { ConnectionProvider } from "./ConnectionContext";
import { ErrorBoundary } from "./ErrorBoundary";
import { MainShell } from "./MainShell";
import { ShellLoader } from "./ShellLoader";

export function App() {
  return (
    <StrictMode>
      <ErrorBoundary>
        <ConnectionProvider>
          <ShellLoader>
            <MainShell />
          </ShellLoader>
        </ConnectionProvider>
      </ErrorBoundary>
    </StrictMode>
  );
}
