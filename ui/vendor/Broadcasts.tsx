// The operator's broadcasts at the top of the dashboard: one card each, opened in a dialog where
// the user can dismiss it.

import { useContext, useState } from "react";
import type { UserBroadcast } from "./apiTypes";
import "./account.css";
import { AccountContext } from "./AccountContext";
import { useEscapeKey } from "../shell/useEscapeKey";

function look(type: string): { tone: string; icon: string } {
  if (type === "promo") return { tone: "tone-promo", icon: "ti-gift" };
  if (type === "alert") return { tone: "tone-alert", icon: "ti-alert-triangle" };
  return { tone: "tone-update", icon: "ti-info-circle" };
}

function BroadcastDialog({
  broadcast,
  onClose,
  onDismiss,
}: {
  broadcast: UserBroadcast;
  onClose: () => void;
  onDismiss: () => void;
}) {
  const { tone, icon } = look(broadcast.type);
  useEscapeKey(onClose);
  return (
    <div className="modal-backdrop" data-testid="broadcast-backdrop" onClick={onClose}>
      <div
        className={`modal ${tone}`}
        role="dialog"
        aria-modal="true"
        aria-labelledby="broadcast-title"
        onClick={(e) => e.stopPropagation()}
      >
        <div className="broadcast-modal-head">
          <i className={`ti ${icon}`} aria-hidden="true" />
          <h2 id="broadcast-title" className="modal-title">
            {broadcast.title}
          </h2>
        </div>
        <p className="broadcast-full">{broadcast.body}</p>
        <div className="modal-actions">
          <button type="button" className="btn btn-primary" onClick={onDismiss}>
            Dismiss
          </button>
        </div>
      </div>
    </div>
  );
}

export function Broadcasts() {
  // Outside an account (screens rendered on their own) there is nothing to announce.
  const account = useContext(AccountContext);
  const [openId, setOpenId] = useState<number | null>(null);
  const list = account?.accountStatus?.broadcasts ?? [];
  const open = list.find((b) => b.id === openId) ?? null;
  if (account === null || list.length === 0) return null;
  const { dismissBroadcast } = account;
  return (
    <div className="broadcasts" aria-label="Announcements">
      {list.map((broadcast) => {
        const { tone, icon } = look(broadcast.type);
        return (
          <button key={broadcast.id} type="button" className={`broadcast-card ${tone}`} onClick={() => setOpenId(broadcast.id)}>
            <i className={`ti ${icon}`} aria-hidden="true" />
            <span className="broadcast-text">
              <span className="broadcast-title">{broadcast.title}</span>
              <span className="broadcast-body">{broadcast.body}</span>
            </span>
            <span className="badge">{broadcast.type}</span>
          </button>
        );
      })}
      {open !== null && (
        <BroadcastDialog
          broadcast={open}
          onClose={() => setOpenId(null)}
          onDismiss={() => {
            setOpenId(null);
            void dismissBroadcast(open.id);
          }}
        />
      )}
    </div>
  );
}
