// Escape dismisses whatever is open over the page: a dialog, a viewer, a prompt. One press reaches
// one of them, the one opened last, so a question that opens over another is answered alone; and
// nothing inside a hidden screen (the shell keeps some mounted while another is shown) is answered
// by a key the user pressed elsewhere.
import { useEffect, useRef, type RefObject } from "react";

interface Opened {
  escape: () => void;
  shown: () => boolean;
}

const opened: Opened[] = [];

function onKey(event: KeyboardEvent): void {
  if (event.key !== "Escape") return;
  for (let i = opened.length - 1; i >= 0; i--) {
    const entry = opened[i];
    if (entry?.shown()) {
      entry.escape();
      return;
    }
  }
}

/**
 * Calls `onEscape` on an Escape key press while the component is mounted and `active` holds, unless
 * something opened later takes the press, or `within` lies in a hidden part of the page.
 */
export function useEscapeKey(onEscape: () => void, active = true, within?: RefObject<Element | null>): void {
  const latest = useRef(onEscape);
  useEffect(() => {
    latest.current = onEscape;
  }, [onEscape]);
  useEffect(() => {
    if (!active) return undefined;
    const entry: Opened = {
      escape: () => latest.current(),
      shown: () => !within?.current?.closest("[hidden]"),
    };
    opened.push(entry);
    if (opened.length === 1) document.addEventListener("keydown", onKey);
    return () => {
      const at = opened.indexOf(entry);
      if (at >= 0) opened.splice(at, 1);
      if (opened.length === 0) document.removeEventListener("keydown", onKey);
    };
  }, [active, within]);
}
