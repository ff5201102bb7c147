// The navigation sidebar: brand, screens with their badges, connection line, version and the
// community link. Below 680 px it is an off-canvas panel.

import { APP_VERSION_TEXT, CONFIG } from "../config";
import { BrandMark } from "./BrandMark";
import { openExternal } from "../platform/host";
import { MaskedLoginId } from "./MaskedLoginId";
import { NAV_ITEMS, type NavId } from "./nav";
import {
  useShellAccount,
  useShellBrokerSession,
  useShellConnection,
  useShellSupport,
  type ShellConnectionState,
} from "./shellSeams";
import { useShellState } from "./ShellStateContext";

function Badge({ nav, broadcasts, unread, live }: { nav: NavId; broadcasts: number; unread: number; live: boolean }) {
  if (nav === "dashboard" && broadcasts > 0) return <span className="nav-badge">{broadcasts}</span>;
  if (nav === "support" && unread > 0) return <span className="nav-badge">{unread}</span>;
  if (nav === "positions" && live) {
    return (
      <span className="nav-badge nav-badge-dot" title="A session is live" aria-label="A session is live">
        ●
      </span>
    );
  }
  return null;
}

function ConnectionLine({
  state,
  everConnected,
  login,
}: {
  state: ShellConnectionState;
  everConnected: boolean;
  login: string | null;
}) {
  const dot = state === "online" ? "online" : state === "degraded" ? "degraded" : "offline";
  let text;
  if (state === "online") {
    text = <>Deriv connected {login !== null && <MaskedLoginId id={login} />}</>;
  } else if (state === "degraded") text = "Degraded connection…";
  else text = everConnected ? "Reconnecting…" : "Connecting to Deriv…";
  return (
    <div className="conn-line" data-state={state}>
      <span className={`conn-dot ${dot}`} aria-hidden="true" />
      <span className="conn-text">{text}</span>
    </div>
  );
}

export interface SidebarProps {
  open: boolean;
  onNavigate: () => void;
  onCopyVersion: () => void;
}

export function Sidebar({ open, onNavigate, onCopyVersion }: SidebarProps) {
  const { nav, setNav, anyLiveSession } = useShellState();
  const { connectionState, hasEverConnected } = useShellConnection();
  const { activeLogin } = useShellBrokerSession();
  const { broadcastCount } = useShellAccount();
  const { unread } = useShellSupport();
  return (
    <nav className={`sidebar${open ? " open" : ""}`} aria-label="Main navigation">
      <div className="sidebar-brand">
        <BrandMark />
      </div>
      <ul className="nav-list">
        {NAV_ITEMS.map((item) => (
          <li key={item.id}>
            <button
              type="button"
              className={`nav-item${item.id === nav ? " active" : ""}`}
              aria-current={item.id === nav ? "page" : undefined}
              data-nav={item.id}
              onClick={() => {
                setNav(item.id);
                onNavigate();
              }}
            >
              <i className={`ti ${item.icon}`} aria-hidden="true" />
              <span className="nav-label">{item.label}</span>
              <Badge nav={item.id} broadcasts={broadcastCount} unread={unread} live={anyLiveSession} />
            </button>
          </li>
        ))}
      </ul>
      <div className="sidebar-spacer" />
      <div className="sidebar-foot">
        <ConnectionLine state={connectionState} everConnected={hasEverConnected} login={activeLogin} />
        <button type="button" className="version-line" title="Copy version" onClick={onCopyVersion}>
          v{APP_VERSION_TEXT}
        </button>
        <button
          type="button"
          className="btn btn-telegram"
          onClick={() => void openExternal(CONFIG.communityChannelUrl).catch(() => {})}
        >
          <i className="ti ti-brand-telegram" aria-hidden="true" style={{ color: "#2AABEE" }} />
          Join Telegram
        </button>
      </div>
    </nav>
  );
}
