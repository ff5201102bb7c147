// The question asked before the broker link is removed. The number of reconnections left decides
// whether the user may ever link this device again, so it is never guessed: an unknown number is
// said to be unknown, and the last chance is spelt out.

export const ALLOWED_RECONNECTS = 3;

const RULES =
  "Are you sure? You can disconnect and reconnect your account only 3 times. You may only ever reconnect the same Deriv account you first connected. To change to a different account you must contact support.";

export const UNKNOWN_REMAINING =
  "Attempts remaining: unknown - Varnel could not check how many reconnections you have left, so this may be your last.";

export const NONE_REMAINING =
  "Attempts remaining: 0. You have no reconnections left: once you disconnect, you can only connect Deriv again by contacting support.";

/** `remaining` is the server's count, or null when it could not be read. */
export function disconnectQuestion(remaining: number | null): string {
  if (remaining === null) return `${RULES} ${UNKNOWN_REMAINING}`;
  if (remaining <= 0) return `${RULES} ${NONE_REMAINING}`;
  return `${RULES} Attempts remaining: ${remaining}.`;
}
