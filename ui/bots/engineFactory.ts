// The bot factory the application runs with: the session engine on the setup detector.
import { botFactory } from "./botSession";
import type { BotFactory } from "./botTypes";
import { setupDetector } from "./setupDetector";

export const defaultBotFactory: BotFactory = botFactory(setupDetector);
