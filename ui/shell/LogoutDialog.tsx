// Confirmation before signing out of the Varnel account. A click on the backdrop cancels. With trades
// open at the broker it says so, since signing out stops their session target and loss limit being
// watched, and offers to close them first; a close that leaves trades open keeps the dialog up.

import { useState } from "react";
import type { ShellLiveTradesSummary } from "./shellSeams";
import { useEscapeKey } from "./useEscapeKey";

export interface LogoutDialogProps {
  onCancel: () => void;
  onConfirm: () => void;
  /** The live trades when the dialog opened; none by default. */
  live?: ShellLiveTradesSummary;
  /** Closes every live trade; rejects when some stay open. */
  onCloseAll?: () => Promise<void>;
}

function liveTradesText({ count, markets }: ShellLiveTradesSummary): string {
  const trades = count === 1 ? "1 live trade" : `${count} live trades`;
  const where = markets.length > 0 ? ` on ${markets.join(", ")}` : "";
  const they = count === 1 ? "It stays" : "They stay";
  const its = count === 1 ? "its" : "their";
  return `You have ${trades}${where}. ${they} open at Deriv after you sign out, and ${its} session target and loss limit stop being watched.`;
}

export function LogoutDialog({ onCancel, onConfirm, live, onCloseAll }: LogoutDialogProps) {
  const [closing, setClosing] = useState(false);
  const [error, setError] = useState<string | null>(null);

  useEscapeKey(onCancel, !closing);

  const hasLive = live !== undefined && live.count > 0;

  const closeAllAndSignOut = async () => {
    if (!onCloseAll) return;
    setClosing(true);
    setError(null);
    try {
      await onCloseAll();
    } catch (e) {
      setError(e instanceof Error ? e.message : String(e));
      setClosing(false);
      return;
    }
    onConfirm();
  };

  return (
    <div className="modal-backdrop" data-testid="logout-backdrop" onClick={closing ? undefined : onCancel}>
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
        {hasLive ? (
          <>
            <p className="modal-text" data-testid="logout-live-trades">
              {liveTradesText(live)}
            </p>
            {error !== null && (
              <p className="modal-text modal-error" role="alert">
                {error}
              </p>
            )}
            <div className="modal-actions modal-actions-wrap">
              <button type="button" className="btn btn-ghost" onClick={onCancel} disabled={closing} autoFocus>
                Cancel
              </button>
              <button type="button" className="btn btn-ghost" onClick={onConfirm} disabled={closing}>
                Sign out anyway
              </button>
              {onCloseAll && (
                <button type="button" className="btn btn-sell" onClick={() => void closeAllAndSignOut()} disabled={closing}>
                  {closing ? "Closing trades…" : "Close all trades and sign out"}
                </button>
              )}
            </div>
          </>
        ) : (
          <>
            <p className="modal-text">Are you sure you want to log out?</p>
            <div className="modal-actions">
              <button type="button" className="btn btn-ghost" onClick={onCancel} autoFocus>
                No, cancel
              </button>
              <button type="button" className="btn btn-sell" onClick={onConfirm}>
                Yes, log out
              </button>
            </div>
          </>
        )}
      </div>
    </div>
  );
}
