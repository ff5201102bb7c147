// What stands on the page while the application's code arrives: the brand on the theme's
// background. The page itself shows the same markup before any script runs (public/index.html),
// so the hand-over from the page to React and from React to a loaded part shows no change.

import { BrandMark } from "./BrandMark";

export function BootSplash() {
  return (
    <div className="boot" role="status" aria-label="Loading Varnel">
      <BrandMark />
    </div>
  );
}
