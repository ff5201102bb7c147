// Which accounts get a balance pill: the first real and the first virtual account of the session.

import type { ShellBrokerAccount, ShellBrokerAuth } from "./shellSeams";

export interface PillAccount {
  entry: ShellBrokerAccount;
  label: "Real" | "Demo";
}

export function pillAccounts(auth: ShellBrokerAuth | null): PillAccount[] {
  if (auth === null) return [];
  const pills: PillAccount[] = [];
  const real = auth.account_list.find((a) => !a.is_virtual);
  const demo = auth.account_list.find((a) => a.is_virtual);
  if (real !== undefined) pills.push({ entry: real, label: "Real" });
  if (demo !== undefined) pills.push({ entry: demo, label: "Demo" });
  return pills;
}
