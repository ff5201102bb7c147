// The application behind the account gate, loaded once a user passes it: the support context, the
// shell loader, the trade sessions and the shell with the dashboard.

import { MainShell } from "../shell/MainShell";
import { ShellLoader } from "../shell/ShellLoader";
import { SupportRoot } from "./SupportRoot";
import { TradeRoot } from "./TradeRoot";

export function Application() {
  return (
    <SupportRoot>
      <ShellLoader>
        <TradeRoot>
          <MainShell />
        </TradeRoot>
      </ShellLoader>
    </SupportRoot>
  );
}
