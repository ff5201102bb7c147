// What the account page takes from outside: the Varnel server's link status and documents, and the
// platform's confirm dialog. The page uses the real ones; tests hand in fakes through the context.
import { createContext, useContext } from "react";
import type { DerivStatusAnswer, DocumentAnswer, DocumentKey } from "../vendor/apiTypes";
import { serverApi } from "../vendor/serverApi";

export interface SettingsDeps {
  derivStatus: () => Promise<DerivStatusAnswer | null>;
  documentsGet: (key: DocumentKey) => Promise<DocumentAnswer | null>;
  confirm: (question: string) => boolean;
}

export const defaultSettingsDeps: SettingsDeps = {
  derivStatus: () => serverApi.derivStatus(),
  documentsGet: (key) => serverApi.documentsGet(key),
  confirm: (question) => window.confirm(question),
};

export const SettingsDepsContext = createContext<SettingsDeps>(defaultSettingsDeps);

export function useSettingsDeps(): SettingsDeps {
  return useContext(SettingsDepsContext);
}
