// The application frame: sidebar, top bar, update notice, content area and toasts; or, while no
// broker session exists (once sessions are required), the broker veil with the toasts.

import { useCallback, useState } from "react";
import { APP_VERSION_TEXT } from "../config";
import { ContentArea } from "./ContentArea";
import { ImpersonationBanner } from "./ImpersonationBanner";
import { LogoutDialog } from "./LogoutDialog";
import type { ScreenRegistry } from "./screens";
import {
  useShellAccount,
  useShellBrokerSession,
  useShellLiveTrades,
  useShellVeil,
  type ShellLiveTradesSummary,
} from "./shellSeams";
import { REQUIRE_BROKER_SESSION, useShellState } from "./ShellStateContext";
import { Sidebar } from "./Sidebar";
import { ToastStack } from "./ToastStack";
import { useEscapeKey } from "./useEscapeKey";
import { TopBar } from "./TopBar";
import { UpdateNotice } from "./UpdateNotice";
import type { PlatformSource, UpdateCheck } from "./updateSource";
import { useUpdateCheck } from "./useUpdateCheck";
import { RestoringVeil } from "./Veils";

export interface MainShellProps {
  requireBrokerSession?: boolean;
  screens?: ScreenRegistry;
  updateCheck?: UpdateCheck;
  platform?: PlatformSource;
}

export function MainShell({ requireBrokerSession = REQUIRE_BROKER_SESSION, screens, updateCheck, platform }: MainShellProps) {
  const { nav, toast } = useShellState();
  const { auth, derivRestoring, derivReconcilePending, derivSessionExpired } = useShellBrokerSession();
  const ConnectVeil = useShellVeil();
  const account = useShellAccount();
  const update = useUpdateCheck(updateCheck, platform);
  const [sidebarOpen, setSidebarOpen] = useState(false);
  const liveTrades = useShellLiveTrades();
  // The live trades when the sign-out question opened, or null while it is closed.
  const [confirmLogout, setConfirmLogout] = useState<ShellLiveTradesSummary | null>(null);

  const closeSidebar = useCallback(() => setSidebarOpen(false), []);
  useEscapeKey(closeSidebar, sidebarOpen);

  const copyVersion = useCallback(async () => {
    const text = `Varnel v${APP_VERSION_TEXT}`;
    try {
      await navigator.clipboard.writeText(text);
      toast(`Copied "${text}" to the clipboard`, "good", { id: "version-copied" });
    } catch {
      toast("Could not copy the version to the clipboard", "bad", { id: "version-copied" });
    }
  }, [toast]);

  const cancelLogout = useCallback(() => setConfirmLogout(null), []);

  if (requireBrokerSession && auth === null && account.impersonating === null) {
    return (
      <div className="app app-veiled">
        {derivRestoring ? (
          <RestoringVeil />
        ) : (
          <ConnectVeil reconcilePending={derivReconcilePending} sessionExpired={derivSessionExpired} />
        )}
        <ToastStack />
      </div>
    );
  }

  return (
    <div className="app">
      <Sidebar open={sidebarOpen} onNavigate={() => setSidebarOpen(false)} onCopyVersion={() => void copyVersion()} />
      {sidebarOpen && <div className="sidebar-backdrop" data-testid="sidebar-backdrop" onClick={() => setSidebarOpen(false)} />}
      <div className="main">
        {account.impersonating !== null && (
          <ImpersonationBanner user={account.user} admin={account.impersonating.adminUser} onReturn={account.stopImpersonating} />
        )}
        <TopBar onMenu={() => setSidebarOpen((o) => !o)} onLogout={() => setConfirmLogout(liveTrades.summary())} />
        <UpdateNotice state={update} />
        <ContentArea nav={nav} screens={screens} />
      </div>
      {confirmLogout !== null && (
        <LogoutDialog
          live={confirmLogout}
          onCloseAll={liveTrades.closeAll}
          onCancel={cancelLogout}
          onConfirm={() => {
            setConfirmLogout(null);
            account.logout();
          }}
        />
      )}
      <ToastStack />
    </div>
  );
}
