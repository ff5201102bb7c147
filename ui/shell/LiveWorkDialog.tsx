// The question before the user leaves live trades or a running bot behind: it names them, says
// what going ahead anyway means, and offers to stop the bot and close every trade first. Going
// ahead after closing waits until the broker reported every trade closed; a close that leaves some
// open keeps the dialog up with the reason. Nothing dismisses it while trades are being closed.
import { useCallback, useId, useState } from "react";
import { liveWorkLabels, liveWorkText, stillOpenAdvice, type LiveWorkAction } from "./liveWorkTexts";
import type { ShellLiveTradesSummary } from "./shellSeams";
import { useEscapeKey } from "./useEscapeKey";

export interface LiveWorkDialogProps {
  action: LiveWorkAction;
  /** What was live when the question opened. */
  live: ShellLiveTradesSummary;
  onCancel: () => void;
  /** Goes ahead: at once for "anyway", after closing for "close all first". */
  onConfirm: () => void;
  /** Stops the bot and closes every trade; rejects when some stay open. Without it only "anyway" is offered. */
  onCloseAll?: () => Promise<void>;
  backdropTestId?: string;
}

export function LiveWorkDialog({ action, live, onCancel, onConfirm, onCloseAll, backdropTestId }: LiveWorkDialogProps) {
  const titleId = useId();
  const [closing, setClosing] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const labels = liveWorkLabels(live, action);

  const cancel = useCallback(() => {
    if (!closing) onCancel();
  }, [closing, onCancel]);
  useEscapeKey(cancel, !closing);

  const closeAllFirst = async () => {
    if (onCloseAll === undefined) return;
    setClosing(true);
    setError(null);
    try {
      await onCloseAll();
    } catch (e) {
      setError(stillOpenAdvice(e instanceof Error ? e.message : String(e), action));
      setClosing(false);
      return;
    }
    onConfirm();
  };

  return (
    <div className="modal-backdrop" data-testid={backdropTestId} onClick={cancel}>
      <div
        className="modal modal-sm"
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        data-action={action}
        onClick={(e) => e.stopPropagation()}
      >
        <h2 id={titleId} className="modal-title">
          {labels.title}
        </h2>
        <p className="modal-text" data-testid="live-work-text">
          {liveWorkText(live, action)}
        </p>
        {error !== null && (
          <p className="modal-text modal-error" role="alert">
            {error}
          </p>
        )}
        <div className="modal-actions modal-actions-wrap">
          <button type="button" className="btn btn-ghost" onClick={cancel} disabled={closing} autoFocus>
            {labels.cancel}
          </button>
          <button type="button" className="btn btn-ghost" onClick={onConfirm} disabled={closing}>
            {labels.anyway}
          </button>
          {onCloseAll !== undefined && (
            <button type="button" className="btn btn-sell" onClick={() => void closeAllFirst()} disabled={closing}>
              {closing ? labels.busy : labels.closeAll}
            </button>
          )}
        </div>
      </div>
    </div>
  );
}
