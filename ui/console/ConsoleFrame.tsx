// The operator console: its own sidebar ("Admin navigation"), top bar with theme and sign-out, and
// one page at a time. Operators never see the trading application except by viewing as a user.

import { useCallback, useState } from "react";
import { BrandIcon } from "../shell/BrandMark";
import { useShellState } from "../shell/ShellStateContext";
import { useEscapeKey } from "../shell/useEscapeKey";
import { useAccount } from "../vendor/AccountContext";
import { CONSOLE_NAV, consoleNavLabel, type ConsoleNavId } from "./consoleNav";
import { CONSOLE_PAGES } from "./consolePages";
import { usePendingReviewsBadge } from "./usePendingReviewsBadge";
import "./console.css";

export function ConsoleFrame() {
  const { user, logout } = useAccount();
  const { theme, setTheme } = useShellState();
  const [selected, setSelected] = useState<ConsoleNavId>("overview");
  const [menuOpen, setMenuOpen] = useState(false);
  const badge = usePendingReviewsBadge(selected === "reviews");
  const Page = CONSOLE_PAGES[selected];

  const closeMenu = useCallback(() => setMenuOpen(false), []);
  useEscapeKey(closeMenu, menuOpen);

  return (
    <div className="app console-app">
      <nav className={`sidebar${menuOpen ? " open" : ""}`} aria-label="Admin navigation">
        <div className="sidebar-brand console-brand">
          <span className="brand">
            <BrandIcon />
            <span className="brand-name">Varnel Admin</span>
          </span>
        </div>
        <ul className="nav-list">
          {CONSOLE_NAV.map((item) => (
            <li key={item.id}>
              <button
                type="button"
                className={`nav-item${item.id === selected ? " active" : ""}`}
                aria-current={item.id === selected ? "page" : undefined}
                data-nav={item.id}
                onClick={() => {
                  setSelected(item.id);
                  setMenuOpen(false);
                }}
              >
                <i className={`ti ${item.icon}`} aria-hidden="true" />
                <span className="nav-label">{item.label}</span>
                {item.id === "reviews" && badge > 0 && <span className="nav-badge">{badge}</span>}
              </button>
            </li>
          ))}
        </ul>
        <div className="sidebar-spacer" />
        <div className="sidebar-foot console-operator">
          <span className="conn-dot online" aria-hidden="true" />
          <span className="conn-text">{user?.email}</span>
        </div>
      </nav>
      {menuOpen && (
        <div className="sidebar-backdrop console-overlay" data-testid="console-overlay" onClick={() => setMenuOpen(false)} />
      )}
      <div className="main">
        <header className="topbar">
          <button
            type="button"
            className="icon-btn menu-btn"
            title="Open navigation menu"
            aria-label="Open navigation menu"
            onClick={() => setMenuOpen(true)}
          >
            <i className="ti ti-menu-2" aria-hidden="true" />
          </button>
          <h1 className="topbar-title">{consoleNavLabel(selected)}</h1>
          <div className="topbar-right">
            <button
              type="button"
              className="icon-btn"
              title="Toggle theme"
              aria-label="Toggle theme"
              onClick={() => setTheme(theme === "dark" ? "light" : "dark")}
            >
              <i className={`ti ${theme === "dark" ? "ti-sun" : "ti-moon"}`} aria-hidden="true" />
            </button>
            <button type="button" className="btn btn-sm" onClick={logout}>
              Sign out
            </button>
          </div>
        </header>
        <main className="content console-content">
          <Page />
        </main>
      </div>
    </div>
  );
}
