// Confirmation before signing out of the Varnel account. A click on the backdrop cancels. With trades
// open at the broker or a bot running it names them, since signing out stops their session target
// and loss limit being watched and stops the bot, and offers to close everything first.

import { LiveWorkDialog } from "./LiveWorkDialog";
import { hasLiveWork, type ShellLiveTradesSummary } from "./shellSeams";
import { useEscapeKey } from "./useEscapeKey";

export interface LogoutDialogProps {
  onCancel: () => void;
  onConfirm: () => void;
  /** The live trades and the bot when the dialog opened; nothing by default. */
  live?: ShellLiveTradesSummary;
  /** Stops the bot and closes every live trade; rejects when some stay open. */
  onCloseAll?: () => Promise<void>;
}

function PlainQuestion({ onCancel, onConfirm }: Pick<LogoutDialogProps, "onCancel" | "onConfirm">) {
  useEscapeKey(onCancel);
  return (
    <div className="modal-backdrop" data-testid="logout-backdrop" onClick={onCancel}>
      <div
        className="modal modal-sm"
        role="dialog"
        aria-modal="true"
        aria-labelledby="logout-title"
        onClick={(e) => e.stopPropagation()}
      >
        <h2 id="logout-title" className="modal-title">
          Log out?
        </h2>
        <p className="modal-text">Are you sure you want to log out?</p>
        <div className="modal-actions">
          <button type="button" className="btn btn-ghost" onClick={onCancel} autoFocus>
            No, cancel
          </button>
          <button type="button" className="btn btn-sell" onClick={onConfirm}>
            Yes, log out
          </button>
        </div>
      </div>
    </div>
  );
}

export function LogoutDialog({ onCancel, onConfirm, live, onCloseAll }: LogoutDialogProps) {
  if (live === undefined || !hasLiveWork(live)) {
    return <PlainQuestion onCancel={onCancel} onConfirm={onConfirm} />;
  }
  return (
    <LiveWorkDialog
      action="logout"
      live={live}
      onCancel={onCancel}
      onConfirm={onConfirm}
      onCloseAll={onCloseAll}
      backdropTestId="logout-backdrop"
    />
  );
}
