// The invitation to the community channel on Telegram, opened over the dashboard.
import { useEscapeKey } from "../shell/useEscapeKey";

export interface CommunityPromptProps {
  onJoin: () => void;
  onClose: () => void;
  onNever: () => void;
}

export function CommunityPrompt({ onJoin, onClose, onNever }: CommunityPromptProps) {
  useEscapeKey(onClose);
  return (
    <div className="modal-backdrop" data-testid="community-backdrop" onClick={onClose}>
      <div
        className="modal modal-sm community-prompt"
        role="dialog"
        aria-modal="true"
        aria-labelledby="community-title"
        onClick={(e) => e.stopPropagation()}
      >
        <i className="ti ti-brand-telegram community-icon" style={{ color: "#2AABEE" }} aria-hidden="true" />
        <h2 id="community-title" className="modal-title">
          Join Varnel on Telegram
        </h2>
        <p className="modal-text">
          Get live trading signals, market updates and community support on our official Telegram channel.
        </p>
        <div className="modal-actions modal-actions-wrap">
          <button type="button" className="btn btn-primary" onClick={onJoin}>
            Join our Telegram
          </button>
          <button type="button" className="btn btn-ghost" onClick={onNever}>
            Don&apos;t show this again
          </button>
        </div>
      </div>
    </div>
  );
}
