// Whether the signed-in user has accepted the terms in force: asked once per sign-in.
import { useCallback, useEffect, useState } from "react";
import type { User } from "./apiTypes";
import type { TermsCheck } from "./accountModel";
import { serverApi } from "./serverApi";

/**
 * The check for `user` (a new sign-in is a new record, so it is asked again). A failed request
 * counts as "needed": the terms screen then reports the failure itself.
 */
export function useTermsCheck(user: User | null, wanted: boolean): { terms: TermsCheck; markAccepted: () => void } {
  const [check, setCheck] = useState<{ user: User; terms: TermsCheck } | null>(null);

  useEffect(() => {
    if (user === null || !wanted) return;
    if (check?.user === user) return;
    let live = true;
    serverApi
      .documentsGet("terms")
      .then((doc) => {
        if (live) setCheck({ user, terms: doc?.accepted === true ? "accepted" : "needed" });
      })
      .catch(() => {
        if (live) setCheck({ user, terms: "needed" });
      });
    return () => {
      live = false;
    };
  }, [user, wanted, check]);

  const markAccepted = useCallback(() => {
    if (user !== null) setCheck({ user, terms: "accepted" });
  }, [user]);

  return { terms: check !== null && check.user === user ? check.terms : "pending", markAccepted };
}
