// The one contract book of the application: manual sessions and bots are its owners, so that no
// owner adopts, sells or journals a contract another one holds. It lives as long as the page, like
// the broker client. The login in use is told by the bot root, which sits above every screen.
import { localRunStore } from "../bots/botStorage";
import { getActiveSessions } from "../trading/activeSessions";
import { ContractBook } from "../trading/contractBook";
import { appendSession, appendTradeHistory } from "../trading/journal";

let loginInUse: string | null = null;

/** Tells the book which broker login is in use now (null while none is). */
export function setBookLogin(loginId: string | null): void {
  loginInUse = loginId;
}

/** Every contract id the stored records name: owners not in memory still own them. */
function storedIds(storage: Storage): string[] {
  const ids: string[] = [];
  for (const record of Object.values(getActiveSessions(storage))) ids.push(...record.contractIds);
  for (const run of localRunStore(storage).readAll()) ids.push(...run.trades.map((t) => t.id));
  return ids;
}

export const sharedContractBook = new ContractBook({
  appendTradeHistory,
  appendSession,
  loginInUse: () => loginInUse,
  timers: {
    now: () => Date.now(),
    setTimeout: (callback, ms) => setTimeout(callback, ms),
    clearTimeout: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
  },
  storedIds: () => storedIds(localStorage),
  logger: console,
});
