// The top bar: menu button (narrow windows), screen title, balance pills, theme and account.

import { AvatarMenu } from "./AvatarMenu";
import { BalancePills } from "./BalancePills";
import { navLabel } from "./nav";
import { useShellState } from "./ShellStateContext";

export function TopBar({ onMenu, onLogout }: { onMenu: () => void; onLogout: () => void }) {
  const { nav, theme, setTheme } = useShellState();
  return (
    <header className="topbar">
      <button type="button" className="icon-btn menu-btn" title="Menu" aria-label="Menu" onClick={onMenu}>
        <i className="ti ti-menu-2" aria-hidden="true" />
      </button>
      <h1 className="topbar-title">{navLabel(nav)}</h1>
      <div className="topbar-right">
        <BalancePills />
        <button
          type="button"
          className="icon-btn"
          title="Toggle theme"
          aria-label="Toggle theme"
          onClick={() => setTheme(theme === "dark" ? "light" : "dark")}
        >
          <i className={`ti ${theme === "dark" ? "ti-sun" : "ti-moon"}`} aria-hidden="true" />
        </button>
        <AvatarMenu onLogout={onLogout} />
      </div>
    </header>
  );
}
