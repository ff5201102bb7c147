// The words of the question asked before the user leaves live trades or a running bot behind:
// signing out, switching account, closing the window or removing the Deriv link. It names what is
// open, says what going ahead anyway means for it, and offers to stop the bot and close every
// trade first.
import type { ShellLiveBot, ShellLiveTradesSummary } from "./shellSeams";

export type LiveWorkAction = "logout" | "switch" | "close" | "disconnect";

interface ActionWords {
  title: string;
  anyway: string;
  /** The end of the close-all button: "… and sign out". */
  then: string;
}

const ACTIONS: Record<LiveWorkAction, ActionWords> = {
  logout: { title: "Log out?", anyway: "Sign out anyway", then: "sign out" },
  switch: { title: "Switch account?", anyway: "Switch anyway", then: "switch" },
  close: { title: "Close Varnel?", anyway: "Close anyway", then: "close Varnel" },
  disconnect: { title: "Disconnect Deriv?", anyway: "Disconnect anyway", then: "disconnect" },
};

function trades(count: number): string {
  return count === 1 ? "1 trade" : `${count} trades`;
}

function on(markets: readonly string[]): string {
  return markets.length > 0 ? ` on ${markets.join(", ")}` : "";
}

function manualText({ count, markets }: ShellLiveTradesSummary): string {
  return `You have ${count === 1 ? "1 live trade" : `${count} live trades`}${on(markets)}.`;
}

function botText(bot: ShellLiveBot): string {
  if (!bot.running) return `The bot ${bot.name} is stopping and still closing ${trades(bot.openTrades)}${on(bot.markets)}.`;
  const is = bot.paused === true ? "paused" : "running";
  if (bot.openTrades === 0) return `The bot ${bot.name} is ${is}, with no open trade.`;
  return `The bot ${bot.name} is ${is}, with ${bot.openTrades === 1 ? "1 open trade" : `${bot.openTrades} open trades`}${on(bot.markets)}.`;
}

/**
 * "They stay" or "It stays", and the matching possessive, for the manual trades; "Your trades" when
 * the bot is named too, so that "they" cannot be read as the bot's trades.
 */
function pronouns(count: number, explicit: boolean): { they: string; stay: string; their: string; keep: string } {
  return count === 1
    ? { they: explicit ? "Your trade" : "It", stay: "stays", their: "its", keep: "keeps" }
    : { they: explicit ? "Your trades" : "They", stay: "stay", their: "their", keep: "keep" };
}

function manualConsequence(action: LiveWorkAction, count: number, simulated: boolean, explicit: boolean): string {
  const { they, stay, their, keep } = pronouns(count, explicit);
  const atDeriv = simulated ? "" : " at Deriv";
  switch (action) {
    case "logout":
      return `${they} ${stay} open${atDeriv} after you sign out, and ${their} session target and loss limit stop being watched.`;
    case "disconnect":
      return `${they} ${stay} open${atDeriv} after you disconnect, and ${their} session target and loss limit stop being watched.`;
    case "close":
      return simulated
        ? `${they} ${stay} open after Varnel closes, and ${their} session target and loss limit stop being watched.`
        : `${they} ${stay} open at Deriv after Varnel closes with ${their} own take profit and stop loss, but ${their} session target and loss limit stop being watched.`;
    case "switch": {
      // Follows "If you switch anyway, ".
      const yours = count === 1 ? "your trade" : "your trades";
      return simulated
        ? `${yours} ${stay} open, but ${their} session target and loss limit are not watched until you switch back.`
        : `${yours} ${stay} open and ${keep} ${their} own take profit and stop loss at Deriv, but ${their} session target and loss limit are not watched until you switch back.`;
    }
  }
}

function botConsequence(action: LiveWorkAction, bot: ShellLiveBot, simulated: boolean): string {
  const stays = bot.openTrades === 1 ? "Its open trade stays" : "Its open trades stay";
  const left = bot.openTrades > 0 ? ` ${stays} open${simulated ? "" : " at Deriv"} until Varnel starts again.` : "";
  switch (action) {
    case "logout":
      return `${bot.name} stops when you sign out.`;
    case "disconnect":
      return `${bot.name} cannot trade or follow its trades without the Deriv link.`;
    case "close":
      return `${bot.name} stops when Varnel closes.${left}`;
    case "switch":
      return `${bot.name} pauses while you use the other account and resumes by itself when you switch back.`;
  }
}

function capitalised(text: string): string {
  return text.charAt(0).toUpperCase() + text.slice(1);
}

/**
 * What is open, then what going ahead anyway means for it. Switching says it as "If you switch
 * anyway, …", since switching back resumes what it pauses.
 */
export function liveWorkText(summary: ShellLiveTradesSummary, action: LiveWorkAction): string {
  const simulated = summary.simulated === true;
  const bot = summary.bot ?? null;
  const open: string[] = [];
  const after: string[] = [];
  if (summary.count > 0) open.push(manualText(summary));
  if (bot !== null) open.push(botText(bot));
  if (summary.count > 0) after.push(manualConsequence(action, summary.count, simulated, bot !== null));
  if (bot !== null && bot.running) after.push(botConsequence(action, bot, simulated));
  const consequences =
    action === "switch"
      ? after.map((sentence, i) => (i === 0 ? `If you switch anyway, ${sentence}` : capitalised(sentence))).join(" ")
      : after.join(" ");
  return [...open, consequences].filter((s) => s !== "").join(" ");
}

export interface LiveWorkLabels {
  title: string;
  cancel: string;
  anyway: string;
  closeAll: string;
  busy: string;
}

/** The dialog's title and buttons; the close-all button says whether it stops a bot, closes trades, or both. */
export function liveWorkLabels(summary: ShellLiveTradesSummary, action: LiveWorkAction): LiveWorkLabels {
  const words = ACTIONS[action];
  const bot = summary.bot ?? null;
  const anyTrades = summary.count > 0 || (bot !== null && bot.openTrades > 0);
  const steps: string[] = [];
  if (bot !== null && bot.running) steps.push("stop the bot");
  if (anyTrades) steps.push("close all trades");
  const first = steps.join(", ");
  const text = `${first} and ${words.then}`;
  return {
    title: words.title,
    cancel: "Cancel",
    anyway: words.anyway,
    closeAll: capitalised(text),
    busy: anyTrades ? "Closing trades…" : "Stopping the bot…",
  };
}

/** The error a close that left trades open shows, and what the user may do next. */
export function stillOpenAdvice(message: string, action: LiveWorkAction): string {
  return `${message} Try again, or ${ACTIONS[action].anyway.toLowerCase()}.`;
}
