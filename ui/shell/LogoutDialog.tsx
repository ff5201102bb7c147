// Confirmation before signing out of the Varnel account. A click on the backdrop cancels.

import { useEffect } from "react";

export function LogoutDialog({ onCancel, onConfirm }: { onCancel: () => void; onConfirm: () => void }) {
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") onCancel();
    };
    document.addEventListener("keydown", onKey);
    return () => document.removeEventListener("keydown", onKey);
  }, [onCancel]);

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
