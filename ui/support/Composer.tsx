// The message input with the reply quote above it. Enter sends, Shift+Enter starts a new line.

import type { KeyboardEvent } from "react";
import type { SupportMessage } from "../vendor/apiTypes";
import { senderName } from "./supportText";

export interface ComposerProps {
  draft: string;
  onDraft: (text: string) => void;
  replyTo: SupportMessage | null;
  onDropReply: () => void;
  sending: boolean;
  error: string | null;
  onSend: () => void;
}

export function Composer({ draft, onDraft, replyTo, onDropReply, sending, error, onSend }: ComposerProps) {
  const onKeyDown = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    if (event.key === "Enter" && !event.shiftKey) {
      event.preventDefault();
      onSend();
    }
  };
  return (
    <div className="support-composer">
      {error !== null && (
        <p className="support-error" role="alert">
          {error}
        </p>
      )}
      {replyTo !== null && (
        <div className="support-reply-box" aria-label="Replying to">
          <span className="support-quote-sender">{senderName(replyTo.direction)}</span>
          <span className="support-reply-text">{replyTo.body}</span>
          <button type="button" className="support-reply-drop" aria-label="Cancel reply" onClick={onDropReply}>
            <i className="ti ti-x" aria-hidden="true" />
          </button>
        </div>
      )}
      <div className="support-composer-row">
        <textarea
          className="input support-input"
          rows={1}
          placeholder="Type a message…"
          aria-label="Message"
          value={draft}
          disabled={sending}
          onChange={(e) => onDraft(e.target.value)}
          onKeyDown={onKeyDown}
        />
        <button
          type="button"
          className="btn btn-primary"
          aria-label="Send"
          disabled={sending || draft.trim() === ""}
          onClick={onSend}
        >
          <i className="ti ti-send" aria-hidden="true" />
        </button>
      </div>
    </div>
  );
}
