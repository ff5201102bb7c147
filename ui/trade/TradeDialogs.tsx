// The trade screen's dialogs: the real-money confirmation, the sizing help, and the in-app question
// the session controller asks when a batch stops part-way (shown over every screen, see
// PlacementQuestion). A click on the backdrop or Escape dismisses each (as Cancel, Close or No).
import type { SessionOrder } from "../trading/manualSessionTypes";
import { SIZING_HELP_TITLE, confirmationTexts, sizingHelpParagraphs, type ConfirmationAccount } from "../trading/tradeTexts";
import { ModalDialog } from "../shell/ModalDialog";

export function ConfirmTradeDialog({
  order,
  account,
  busy,
  onCancel,
  onConfirm,
}: {
  order: SessionOrder;
  account: ConfirmationAccount;
  busy: boolean;
  onCancel: () => void;
  onConfirm: () => void;
}) {
  const texts = confirmationTexts(order, busy, account);
  const dismiss = () => {
    if (!busy) onCancel();
  };
  return (
    <ModalDialog
      title={texts.title}
      backdropTestId="dialog-backdrop"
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
      <dl className="trade-confirm-details" aria-label="Each trade">
        {texts.details.map(({ label, value }) => (
          <div key={label} className="trade-confirm-row">
            <dt>{label}</dt>
            <dd className="num">{value}</dd>
          </div>
        ))}
      </dl>
      <p className="modal-text">{texts.session}</p>
      <p className="modal-text num">{texts.profitPerPoint}</p>
    </ModalDialog>
  );
}

export function SizingHelpDialog({ simulated, onClose }: { simulated: boolean; onClose: () => void }) {
  return (
    <ModalDialog
      title={SIZING_HELP_TITLE}
      backdropTestId="dialog-backdrop"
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
    </ModalDialog>
  );
}

/** A yes/no question of the session controller, e.g. whether to close a batch's placed trades. */
export function QuestionDialog({ text, onAnswer }: { text: string; onAnswer: (yes: boolean) => void }) {
  return (
    <ModalDialog
      title="Placement stopped"
      backdropTestId="dialog-backdrop"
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
    </ModalDialog>
  );
}
