// A broker login id shown masked, with an eye button that reveals it for ten seconds. A reveal also
// ends at once when the window loses focus or the document is hidden.

import { useEffect, useState } from "react";
import { maskLoginId } from "./maskLoginId";

export const REVEAL_MS = 10_000;

export function MaskedLoginId({ id, className }: { id: string; className?: string }) {
  const [revealed, setRevealed] = useState(false);
  const masked = maskLoginId(id);
  const width = Math.max(masked.length, id.length, 1);

  useEffect(() => {
    if (!revealed) return;
    const hide = () => setRevealed(false);
    const onVisibility = () => {
      if (document.visibilityState === "hidden") hide();
    };
    const timer = setTimeout(hide, REVEAL_MS);
    window.addEventListener("blur", hide);
    document.addEventListener("visibilitychange", onVisibility);
    return () => {
      clearTimeout(timer);
      window.removeEventListener("blur", hide);
      document.removeEventListener("visibilitychange", onVisibility);
    };
  }, [revealed]);

  const label = revealed ? "Hide Deriv account id" : "Show Deriv account id";
  return (
    <span className={`masked-id${className ? ` ${className}` : ""}`}>
      <span className="masked-id-text num" style={{ display: "inline-block", width: `${width}ch` }}>
        {revealed ? id : masked}
      </span>
      <button
        type="button"
        className="icon-btn icon-btn-sm"
        title={label}
        aria-label={label}
        onClick={() => setRevealed((r) => !r)}
      >
        <i className={`ti ${revealed ? "ti-eye-off" : "ti-eye"}`} aria-hidden="true" />
      </button>
    </span>
  );
}
