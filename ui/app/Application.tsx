// The application behind the account gate, loaded once a user passes it: the support context, the
// shell loader, the trade sessions, what is live (the sessions and the bot, with the questions
// about them shown over every screen) and the shell with the dashboard.

import { MainShell } from "../shell/MainShell";
import { ShellLoader } from "../shell/ShellLoader";
import { LiveWorkRoot } from "./LiveWorkRoot";
import { SupportRoot } from "./SupportRoot";
import { TradeRoot } from "./TradeRoot";

export function Application() {
  return (
    <SupportRoot>
      <ShellLoader>
        <TradeRoot>
          <LiveWorkRoot>
            <MainShell />
          </LiveWorkRoot>
        </TradeRoot>
      </ShellLoader>
    </SupportRoot>
  );
}
