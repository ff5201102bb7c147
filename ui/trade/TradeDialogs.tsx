// The trade screen's dialogs: the real-money confirmation, the sizing help, and the in-app question
// the session controller asks when a batch stops part-way. A click on the backdrop or Escape
// dismisses each (as Cancel, Close or No).
import { useEffect, useId, type ReactNode } from "react";
import type { SessionOrder } from "../trading/manualSessionTypes";
import { SIZING_HELP_TITLE, confirmationTexts, sizingHelpParagraphs } from "../trading/tradeTexts";

function Dialog({
  title,
  onDismiss,
  children,
  actions,
}: {
  title: string;
  onDismiss: () => void;
  children: ReactNode;
  actions: ReactNode;
}) {
  const titleId = useId();
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") onDismiss();
    };
    document.addEventListener("keydown", onKey);
    return () => document.removeEventListener("keydown", onKey);
  }, [onDismiss]);
  return (
    <div className="modal-backdrop" data-testid="dialog-backdrop" onClick={onDismiss}>
      <div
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

export function ConfirmTradeDialog({
  order,
  busy,
  onCancel,
  onConfirm,
}: {
  order: SessionOrder;
  busy: boolean;
  onCancel: () => void;
  onConfirm: () => void;
}) {
  const texts = confirmationTexts(order, busy);
  const dismiss = () => {
    if (!busy) onCancel();
  };
  return (
    <Dialog
      title={texts.title}
      onDismiss={dismiss}
      actions={
        <>
          <button type="button" className="btn btn-ghost" disabled={busy} onClick={dismiss} autoFocus>
            {texts.cancel}
          </button>
          <button
            type="button"
            className={`btn ${order.side === "Buy" ? "btn-buy" : "btn-sell"}`}
            disabled={busy}
            onClick={onConfirm}
          >
            {texts.confirm}
          </button>
        </>
      }
    >
      <p className="modal-text">{texts.text}</p>
      <p className="modal-text num">{texts.profitPerPoint}</p>
    </Dialog>
  );
}

export function SizingHelpDialog({ simulated, onClose }: { simulated: boolean; onClose: () => void }) {
  return (
    <Dialog
      title={SIZING_HELP_TITLE}
      onDismiss={onClose}
      actions={
        <button type="button" className="btn btn-primary" onClick={onClose} autoFocus>
          Close
        </button>
      }
    >
      {sizingHelpParagraphs(simulated).map((p) => (
        <p key={p} className="modal-text trade-help-paragraph">
          {p}
        </p>
      ))}
    </Dialog>
  );
}

/** A yes/no question of the session controller, e.g. whether to close a batch's placed trades. */
export function QuestionDialog({ text, onAnswer }: { text: string; onAnswer: (yes: boolean) => void }) {
  return (
    <Dialog
      title="Placement stopped"
      onDismiss={() => onAnswer(false)}
      actions={
        <>
          <button type="button" className="btn btn-ghost" onClick={() => onAnswer(false)} autoFocus>
            No, keep them
          </button>
          <button type="button" className="btn btn-sell" onClick={() => onAnswer(true)}>
            Yes, close them
          </button>
        </>
      }
    >
      <p className="modal-text">{text}</p>
    </Dialog>
  );
}
