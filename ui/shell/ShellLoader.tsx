// Opens the stored broker session once when the application first mounts, then shows the shell.

import { useEffect, useRef, type ReactNode } from "react";
import { useShellBrokerSession } from "./shellSeams";

export function ShellLoader({ children }: { children: ReactNode }) {
  const { restoreSession } = useShellBrokerSession();
  // Strict mode mounts effects twice in development; the restore must still run only once.
  const started = useRef(false);
  useEffect(() => {
    if (started.current) return;
    started.current = true;
    void restoreSession().catch(() => {});
  }, [restoreSession]);
  return <>{children}</>;
}
