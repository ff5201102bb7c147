// What MainShell shows while the stored broker session is being opened. The broker's connect
// veil reaches MainShell through shellSeams.tsx.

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
