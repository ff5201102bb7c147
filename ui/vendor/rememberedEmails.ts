// E-mail addresses remembered on this device for the sign-in drop-down: lower-cased, most recent
// first, at most five.

export const REMEMBERED_EMAILS_KEY = "varnel_remembered_emails";
export const REMEMBERED_EMAILS_MAX = 5;

function normalise(email: string): string {
  return email.trim().toLowerCase();
}

/** The stored list; anything that is not a list of texts reads as empty. */
export function loadRememberedEmails(): string[] {
  let parsed: unknown;
  try {
    parsed = JSON.parse(localStorage.getItem(REMEMBERED_EMAILS_KEY) ?? "null");
  } catch {
    return [];
  }
  if (!Array.isArray(parsed)) return [];
  return parsed.filter((entry): entry is string => typeof entry === "string" && entry !== "");
}

function save(list: string[]): string[] {
  localStorage.setItem(REMEMBERED_EMAILS_KEY, JSON.stringify(list));
  return list;
}

/** Moves the address to the front and cuts the list to the maximum; returns the new list. */
export function rememberEmail(email: string): string[] {
  const entry = normalise(email);
  if (entry === "") return loadRememberedEmails();
  const rest = loadRememberedEmails().filter((e) => e !== entry);
  return save([entry, ...rest].slice(0, REMEMBERED_EMAILS_MAX));
}

/** Removes the address from the list; returns the new list. */
export function forgetEmail(email: string): string[] {
  const entry = normalise(email);
  return save(loadRememberedEmails().filter((e) => e !== entry));
}

/** The sign-in outcome: remembered when the box is ticked, forgotten when it is not. */
export function updateRememberedEmails(email: string, remember: boolean): string[] {
  return remember ? rememberEmail(email) : forgetEmail(email);
}
