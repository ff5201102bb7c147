// What MainShell shows instead of the application while no broker session exists.

import { BrandMark } from "./BrandMark";

export function RestoringVeil() {
  return (
    <div className="veil">
      <div className="veil-card" role="status" aria-label="Connecting to Deriv…">
        <BrandMark />
        <p className="veil-text">Connecting to Deriv…</p>
        <div className="shimmer shimmer-bar" />
        <div className="shimmer shimmer-bar short" />
      </div>
    </div>
  );
}

/**
 * Placeholder for the broker connect card; the broker login replaces it with the real card, which
 * receives `reconcilePending` and `sessionExpired` to explain why a reconnect is needed.
 */
export function BrokerConnectVeil({ reconcilePending, sessionExpired }: { reconcilePending: boolean; sessionExpired: boolean }) {
  return (
    <div className="veil">
      <div className="veil-card">
        <BrandMark />
        <h2 className="veil-title">Connect your Deriv account</h2>
        {sessionExpired && <p className="veil-text">Your Deriv session expired - reconnect your account.</p>}
        {reconcilePending && !sessionExpired && <p className="veil-text">Please reconnect your Deriv account.</p>}
      </div>
    </div>
  );
}
