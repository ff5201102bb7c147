// One chat message: the bubble with its quote (when it answers another message), its time and
// delivery ticks, a reply button, and on touch screens a swipe to the right that picks it as the
// reply.

import { useRef, useState, type TouchEvent } from "react";
import type { SupportMessage } from "../vendor/apiTypes";
import { cut, localTimeText, QUOTE_CHARS, senderName, swipeOffset, swipeSelectsReply } from "./supportText";

export interface MessageBubbleProps {
  message: SupportMessage;
  highlighted: boolean;
  onReply: (message: SupportMessage) => void;
  onQuoteClick: (messageId: number) => void;
}

export function MessageBubble({ message, highlighted, onReply, onQuoteClick }: MessageBubbleProps) {
  const startX = useRef<number | null>(null);
  const [offset, setOffset] = useState(0);
  const [dragging, setDragging] = useState(false);
  const quote = message.reply_preview ?? null;
  const out = message.direction === "out";

  const onTouchStart = (event: TouchEvent) => {
    const touch = event.touches[0];
    if (touch === undefined) return;
    startX.current = touch.clientX;
    setDragging(true);
  };
  const onTouchMove = (event: TouchEvent) => {
    const touch = event.touches[0];
    if (touch === undefined || startX.current === null) return;
    setOffset(swipeOffset(touch.clientX - startX.current));
  };
  const onTouchEnd = () => {
    if (startX.current !== null && swipeSelectsReply(offset)) onReply(message);
    startX.current = null;
    setDragging(false);
    setOffset(0);
  };

  return (
    <div
      id={`msg-${message.id}`}
      className={`support-message ${out ? "out" : "in"}${highlighted ? " highlighted" : ""}`}
      data-testid="support-message"
      onTouchStart={onTouchStart}
      onTouchMove={onTouchMove}
      onTouchEnd={onTouchEnd}
      onTouchCancel={onTouchEnd}
      style={{ transform: `translateX(${offset}px)`, transition: dragging ? "none" : "transform 0.15s ease" }}
    >
      <div className="support-bubble">
        {quote !== null && (
          <button type="button" className="support-quote" onClick={() => onQuoteClick(quote.id)}>
            <span className="support-quote-sender">{senderName(quote.direction)}</span>
            <span className="support-quote-body">{cut(quote.body, QUOTE_CHARS)}</span>
          </button>
        )}
        <p className="support-body">{message.body}</p>
      </div>
      <div className="support-meta">
        <span>{localTimeText(message.created_at)}</span>
        {out &&
          (message.delivered ? (
            <i className="ti ti-checks support-tick delivered" role="img" aria-label="Delivered" />
          ) : (
            <i className="ti ti-check support-tick" role="img" aria-label="Sent" />
          ))}
        <button type="button" className="support-reply-btn" title="Reply" aria-label="Reply" onClick={() => onReply(message)}>
          <i className="ti ti-arrow-back-up" aria-hidden="true" />
        </button>
      </div>
    </div>
  );
}
