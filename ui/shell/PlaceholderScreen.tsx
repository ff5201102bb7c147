// Stand-in for a screen that has not been built yet: it shows the screen's label and icon.

import { NAV_ITEMS, type ScreenId } from "./nav";

export function PlaceholderScreen({ screen }: { screen: ScreenId }) {
  const item = NAV_ITEMS.find((entry) => entry.id === screen);
  return (
    <section className="screen-placeholder" aria-label={item?.label ?? screen}>
      <i className={`ti ${item?.icon ?? "ti-layout"}`} aria-hidden="true" />
      <h2>{item?.label ?? screen}</h2>
      <p>This screen is not available yet.</p>
    </section>
  );
}

export function placeholderFor(screen: ScreenId) {
  function Placeholder() {
    return <PlaceholderScreen screen={screen} />;
  }
  Placeholder.displayName = `Placeholder(${screen})`;
  return Placeholder;
}
