// What the console writes about a broker link (its page and the user detail): the labels of its
// history's actions and the attempts figure. A link allows three disconnect-and-reconnect attempts.

export const ALLOWED_RECONNECTS = 3;

const ACTION_LABELS = new Map<string, string>([
  ["connect", "Connect"],
  ["disconnect", "Disconnect"],
  ["blocked_other_account", "Blocked (other account)"],
  ["blocked_attempts", "Blocked (attempts used up)"],
]);

/** The label of a history entry's action; an action without one shows as the server names it. */
export function logActionLabel(action: string): string {
  return ACTION_LABELS.get(action) ?? action;
}

/** "1 / 3". */
export function attemptsFigure(used: number): string {
  return `${used} / ${ALLOWED_RECONNECTS}`;
}
