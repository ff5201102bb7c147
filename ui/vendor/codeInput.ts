// The six-digit code as one string of digits, and how edits of a single box change it.

export const CODE_LENGTH = 6;

export function digitsOnly(text: string): string {
  return text.replace(/[^0-9]/g, "");
}

export interface CodeEdit {
  code: string;
  /** The box that should hold focus afterwards. */
  focus: number;
}

/**
 * The code after box `index` was given `text`. Several digits at once (a paste, autofill) become
 * the whole code; one digit replaces that box's digit; an emptied box closes the gap.
 */
export function editCode(code: string, index: number, text: string): CodeEdit {
  const digits = digitsOnly(text);
  if (digits.length > 1) {
    const next = digits.slice(0, CODE_LENGTH);
    return { code: next, focus: Math.max(0, next.length - 1) };
  }
  if (digits.length === 1) {
    // A box past the end of the code appends, so the code never holds gaps.
    const at = Math.min(index, code.length);
    const next = (code.slice(0, at) + digits + code.slice(at + 1)).slice(0, CODE_LENGTH);
    return { code: next, focus: Math.min(at + 1, CODE_LENGTH - 1) };
  }
  if (text === "" && index < code.length) {
    return { code: code.slice(0, index) + code.slice(index + 1), focus: index };
  }
  // Only non-digits were typed: nothing changes.
  return { code, focus: index };
}
