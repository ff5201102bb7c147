// What the support screen takes from outside besides the support context: the contact links of
// the Varnel server and the default browser. The screen uses the real ones; tests hand in fakes.

import { createContext, useContext } from "react";
import { openExternal } from "../platform/host";
import type { ContactLinks } from "../vendor/apiTypes";
import { serverApi } from "../vendor/serverApi";

export interface SupportPageDeps {
  metaContacts: () => Promise<ContactLinks | null>;
  openExternal: (url: string) => unknown;
}

export const defaultSupportPageDeps: SupportPageDeps = {
  metaContacts: () => serverApi.metaContacts(),
  openExternal: (url) => openExternal(url),
};

export const SupportPageDepsContext = createContext<SupportPageDeps>(defaultSupportPageDeps);

export function useSupportPageDeps(): SupportPageDeps {
  return useContext(SupportPageDepsContext);
}
