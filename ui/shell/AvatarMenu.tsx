// The avatar button of the top bar and its menu: who is signed in, "Account" and "Log out".

import { useEffect, useRef, useState } from "react";
import { avatarInitials } from "./initials";
import { useShellAccount, useShellBrokerSession } from "./shellSeams";
import { useShellState } from "./ShellStateContext";

export function AvatarMenu({ onLogout }: { onLogout: () => void }) {
  const { setNav } = useShellState();
  const { activeLogin } = useShellBrokerSession();
  const { user } = useShellAccount();
  const [open, setOpen] = useState(false);
  const root = useRef<HTMLDivElement>(null);
  const initials = avatarInitials(user?.name, activeLogin);
  const who = user?.name?.trim() || activeLogin || "Varnel";

  useEffect(() => {
    if (!open) return;
    const onPress = (event: MouseEvent) => {
      if (root.current !== null && event.target instanceof Node && !root.current.contains(event.target)) setOpen(false);
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") setOpen(false);
    };
    document.addEventListener("mousedown", onPress);
    document.addEventListener("keydown", onKey);
    return () => {
      document.removeEventListener("mousedown", onPress);
      document.removeEventListener("keydown", onKey);
    };
  }, [open]);

  return (
    <div className="avatar-menu" ref={root}>
      <button
        type="button"
        className="avatar"
        title="Account & settings"
        aria-label="Account & settings"
        aria-haspopup="menu"
        aria-expanded={open}
        onClick={() => setOpen((o) => !o)}
      >
        {initials}
      </button>
      {open && (
        <div className="menu" role="menu">
          <div className="menu-head">
            <span className="avatar avatar-lg" aria-hidden="true">
              {initials}
            </span>
            <div className="menu-who">
              <div className="menu-name">{who}</div>
              {user?.email && <div className="menu-email">{user.email}</div>}
            </div>
          </div>
          <button
            type="button"
            role="menuitem"
            className="menu-item"
            onClick={() => {
              setOpen(false);
              setNav("account");
            }}
          >
            <i className="ti ti-user-circle" aria-hidden="true" />
            Account
          </button>
          <button
            type="button"
            role="menuitem"
            className="menu-item danger"
            onClick={() => {
              setOpen(false);
              onLogout();
            }}
          >
            <i className="ti ti-logout" aria-hidden="true" />
            Log out
          </button>
        </div>
      )}
    </div>
  );
}
