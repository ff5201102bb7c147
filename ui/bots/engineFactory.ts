// The bot factory the application runs with. The session engine takes its place here; until then
// every bot the context would make fails at once, so nothing trades by accident.
import type { BotFactory } from "./botTypes";

const unavailable = (): never => {
  throw new Error("bot engine not available");
};

export const defaultBotFactory: BotFactory = {
  create: unavailable,
  restore: unavailable,
};
