// The React context that carries the attached bot to every screen. The provider fills it; screens
// outside a provider (tests, the sign-in screens) see no bot.
import { createContext, useContext } from "react";
import type { BotContextValue } from "./botTypes";

export const noBotContext: BotContextValue = {
  activeBot: null,
  savedConfig: null,
  attachBot: () => {
    throw new Error("No bot context");
  },
  stopBot: () => {},
  resumeBot: () => {},
  pauseBot: () => {},
  detachBot: () => {},
};

export const BotContext = createContext<BotContextValue>(noBotContext);

export function useBots(): BotContextValue {
  return useContext(BotContext);
}
