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

export { BrokerConnectVeil } from "../broker/ConnectVeil";
