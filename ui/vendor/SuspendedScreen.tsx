// Shown instead of the application while an operator has suspended the account.

import { BrandMark } from "../shell/BrandMark";
import "./account.css";

export function SuspendedScreen({ onSignOut }: { onSignOut: () => void }) {
  return (
    <div className="veil">
      <div className="veil-card">
        <BrandMark />
        <h1 className="veil-title">Account suspended</h1>
        <p className="veil-text">Your Varnel account has been suspended. Contact support if you believe this is a mistake.</p>
        <button type="button" className="btn btn-primary" onClick={onSignOut}>
          Sign out
        </button>
      </div>
    </div>
  );
}
