// The veil shown while no broker session exists: why a (re)connect is needed, the login card,
// and a way out of the vendor account.

import { BrandMark } from "../shell/BrandMark";
import { useShellAccount } from "../shell/shellSeams";
import "./broker.css";
import { BrokerLoginCard } from "./LoginCard";
import { clearPendingLogin } from "./pendingLogin";

export interface BrokerConnectVeilProps {
  reconcilePending: boolean;
  sessionExpired: boolean;
}

export function BrokerConnectVeil({ reconcilePending, sessionExpired }: BrokerConnectVeilProps) {
  const { logout } = useShellAccount();
  const reconnect = reconcilePending || sessionExpired;
  return (
    <div className="veil">
      <div className="veil-card broker-veil-card">
        <BrandMark />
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
            logout();
          }}
        >
          Sign out of Varnel
        </button>
      </div>
    </div>
  );
}
