// Escape dismisses whatever is open over the page: a dialog, a viewer, a prompt.
import { useEffect } from "react";

/** Calls `onEscape` on every Escape key press while the component is mounted and `active` holds. */
export function useEscapeKey(onEscape: () => void, active = true): void {
  useEffect(() => {
    if (!active) return undefined;
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") onEscape();
    };
    document.addEventListener("keydown", onKey);
    return () => document.removeEventListener("keydown", onKey);
  }, [onEscape, active]);
}
