// Brings an editor's error line into view when it appears: the save button sits at the foot of a
// long form, the error line at its head, and a refusal out of sight looks like nothing happened.

import { useEffect, useRef } from "react";

export function useShowError(error: string | null) {
  const line = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (error !== null && error !== "") line.current?.scrollIntoView?.({ block: "nearest" });
  }, [error]);
  return line;
}
