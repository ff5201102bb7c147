// The scrolling content area. The dashboard and the trade screen are mounted once and then only
// hidden, so their sessions, subscriptions and timers keep running; the others mount on demand.
// Screens whose code loads on demand and that a user most likely opens next are fetched once the
// browser is idle, so choosing them does not wait for the network.

import { useEffect, useRef } from "react";
import { whenIdle, type LazyView } from "./lazyView";
import { KEEP_MOUNTED, screenFor, type NavId, type ScreenId } from "./nav";
import { SCREENS, type ScreenRegistry } from "./screens";

const FETCH_AHEAD: readonly ScreenId[] = ["trade", "charts"];

export function ContentArea({ nav, screens = SCREENS }: { nav: NavId; screens?: ScreenRegistry }) {
  useEffect(() => {
    whenIdle(() => {
      for (const id of FETCH_AHEAD) (screens[id] as Partial<LazyView<object>>).preload?.();
    });
  }, [screens]);

  const active = screenFor(nav);
  // Adding during render is idempotent, so a repeated render (strict mode) does no harm.
  const shown = useRef(new Set<ScreenId>());
  if (KEEP_MOUNTED.includes(active)) shown.current.add(active);

  const OnDemand = KEEP_MOUNTED.includes(active) ? null : screens[active];
  return (
    <main className="content" data-screen={active}>
      {KEEP_MOUNTED.filter((id) => shown.current.has(id)).map((id) => {
        const Screen = screens[id];
        return (
          <div key={id} className="screen" data-screen-id={id} hidden={id !== active}>
            <Screen />
          </div>
        );
      })}
      {OnDemand !== null && (
        <div key={active} className="screen" data-screen-id={active}>
          <OnDemand />
        </div>
      )}
    </main>
  );
}
