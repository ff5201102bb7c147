// The veil shown while no broker session exists: why a (re)connect is needed, the login card,
// and a way out of the vendor account. The application's brand mark is handed in by whoever
// places the veil.

import type { ReactNode } from "react";
import "./broker.css";
import { useBrokerEnvironment } from "./BrokerContext";
import { BrokerLoginCard } from "./LoginCard";
import { clearPendingLogin } from "./pendingLogin";

export interface BrokerConnectVeilProps {
  reconcilePending: boolean;
  sessionExpired: boolean;
  brand?: ReactNode;
}

export function BrokerConnectVeil({ reconcilePending, sessionExpired, brand }: BrokerConnectVeilProps) {
  const { signOut } = useBrokerEnvironment();
  const reconnect = reconcilePending || sessionExpired;
  return (
    <div className="veil">
      <div className="veil-card broker-veil-card">
        {brand}
        <h2 className="veil-title">{reconnect ? "Reconnect your Deriv account" : "Connect your Deriv account"}</h2>
        {sessionExpired && (
          <p className="broker-veil-warning" role="alert">
            <i className="ti ti-alert-triangle" aria-hidden="true" /> Your Deriv session expired - sign in again to keep trading.
          </p>
        )}
        <BrokerLoginCard />
        <button
          type="button"
          className="btn btn-ghost broker-login-wide"
          onClick={() => {
            clearPendingLogin();
            signOut();
          }}
        >
          Sign out of Varnel
        </button>
      </div>
    </div>
  );
}
