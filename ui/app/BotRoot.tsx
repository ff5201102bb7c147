// Where the bot context meets the rest of the application: it gives the bot context the signed-in
// Varnel user, the broker login in use, the bot factory and the deps a bot runs on. Sits inside the
// broker's providers and above the gate, so a bot outlives every screen.
import { useContext, useMemo, useRef, type ReactNode } from "react";
import { BotSessionProvider } from "../bots/BotSessionProvider";
import type { BotFactory } from "../bots/botTypes";
import { defaultBotFactory } from "../bots/engineFactory";
import { useBrokerSession } from "../broker/BrokerContext";
import { AccountContext } from "../vendor/AccountContext";
import { botDepsFor } from "./botDeps";
import { setBookLogin } from "./sharedContractBook";

export function BotRoot({ children, factory = defaultBotFactory }: { children: ReactNode; factory?: BotFactory }) {
  const account = useContext(AccountContext);
  const { auth, activeLogin } = useBrokerSession();
  const userId = account?.user?.id ?? null;
  const loginId = activeLogin ?? auth?.loginid ?? null;

  // A bot asks for the login in use whenever it needs it, not the one it was made with.
  const currentLogin = useRef(loginId);
  currentLogin.current = loginId;
  setBookLogin(loginId);
  const deps = useMemo(() => botDepsFor(() => currentLogin.current), []);

  return (
    <BotSessionProvider factory={factory} deps={deps} userId={userId} loginId={loginId}>
      {children}
    </BotSessionProvider>
  );
}
