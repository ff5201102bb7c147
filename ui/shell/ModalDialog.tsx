// The frame every small in-app dialog shares: a titled modal box over a backdrop, its content and
// a row of actions. Escape or a click on the backdrop dismisses it; clicks inside the box do not.
// Inside a screen the shell keeps hidden, Escape leaves it alone: the user cannot see it.
import { useEffect, useId, useRef, type ReactNode } from "react";
import { useEscapeKey } from "./useEscapeKey";

export function ModalDialog({
  title,
  onDismiss,
  children,
  actions,
  backdropTestId,
  focusFirstAction = false,
}: {
  title: string;
  onDismiss: () => void;
  children: ReactNode;
  actions: ReactNode;
  backdropTestId?: string;
  /** Moves the focus to the first action once shown, for dialogs whose buttons do not take it themselves. */
  focusFirstAction?: boolean;
}) {
  const titleId = useId();
  const boxRef = useRef<HTMLDivElement>(null);
  useEscapeKey(onDismiss, true, boxRef);
  useEffect(() => {
    if (focusFirstAction) boxRef.current?.querySelector<HTMLElement>(".modal-actions button")?.focus();
    // Only when the dialog appears, as autoFocus would.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  return (
    <div className="modal-backdrop" data-testid={backdropTestId} onClick={onDismiss}>
      <div
        ref={boxRef}
        className="modal modal-sm"
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        onClick={(e) => e.stopPropagation()}
      >
        <h2 id={titleId} className="modal-title">
          {title}
        </h2>
        {children}
        <div className="modal-actions">{actions}</div>
      </div>
    </div>
  );
}
