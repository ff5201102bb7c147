// Toasts at the bottom right, newest at the bottom. A toast with `sound` plays the "receive"
// sound once when first shown, unless support sounds are muted.

import { useEffect, useRef } from "react";
import type { ToastKind, ToastRecord } from "./shellTypes";
import { useShellSupport } from "./shellSeams";
import { useShellState } from "./ShellStateContext";
import { playSound, type SoundName } from "./sound";

const ICONS: Record<ToastKind, string> = { good: "ti-circle-check", bad: "ti-alert-triangle", info: "ti-info-circle" };

export function ToastStack({ play = playSound }: { play?: (name: SoundName) => void }) {
  const { toasts } = useShellState();
  const { muted } = useShellSupport();
  // Records already shown; a replacement with the same id is a new record and may sound again.
  const sounded = useRef(new WeakSet<ToastRecord>());

  useEffect(() => {
    for (const t of toasts) {
      if (!t.sound || sounded.current.has(t)) continue;
      sounded.current.add(t);
      if (!muted) play("receive");
    }
  }, [toasts, muted, play]);

  return (
    <div className="toast-stack" aria-live="polite">
      {toasts.map((t) => (
        <div key={String(t.id)} className={`toast toast-${t.kind}`} role={t.kind === "bad" ? "alert" : "status"}>
          <i className={`ti ${ICONS[t.kind] ?? ICONS.info}`} aria-hidden="true" />
          <span className="toast-msg">{t.msg}</span>
        </div>
      ))}
    </div>
  );
}
