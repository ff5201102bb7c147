// The chat pane: header with the title (or the rename field), the messages of the selected
// conversation kept scrolled to the bottom, and the composer.

import { useEffect, useRef, useState, type KeyboardEvent, type ReactNode } from "react";
import type { SupportConversation, SupportMessage } from "../vendor/apiTypes";
import { MessageBubble } from "./MessageBubble";
import { QUOTE_HIGHLIGHT_MS } from "./supportText";

export interface ChatPaneProps {
  conversation: SupportConversation | null;
  hasConversations: boolean;
  messages: readonly SupportMessage[];
  narrow: boolean;
  onBack: () => void;
  /** Renames the conversation; resolves with the error text to show, or null on success. */
  onRename: (title: string) => Promise<string | null>;
  onReply: (message: SupportMessage) => void;
  composer: ReactNode;
}

function RenameField({ title, onDone }: { title: string; onDone: (title: string | null) => void }) {
  const [value, setValue] = useState(title);
  // Enter ends editing and removes the field, which may blur it too; only the first end counts.
  const ended = useRef(false);
  const end = () => {
    if (ended.current) return;
    ended.current = true;
    const trimmed = value.trim();
    onDone(trimmed === "" ? null : trimmed);
  };
  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === "Enter") {
      event.preventDefault();
      end();
    }
  };
  return (
    <input
      className="input support-rename"
      aria-label="Conversation title"
      value={value}
      autoFocus
      onChange={(e) => setValue(e.target.value)}
      onKeyDown={onKeyDown}
      onBlur={end}
    />
  );
}

export function ChatPane(props: ChatPaneProps) {
  const { conversation, hasConversations, messages, narrow, onBack, onRename, onReply, composer } = props;
  const [editing, setEditing] = useState(false);
  const [renameError, setRenameError] = useState<string | null>(null);
  const [highlighted, setHighlighted] = useState<number | null>(null);
  const scroller = useRef<HTMLDivElement | null>(null);
  const conversationId = conversation?.id ?? null;

  useEffect(() => {
    const el = scroller.current;
    if (el) el.scrollTop = el.scrollHeight;
  }, [messages.length, conversationId]);

  useEffect(() => {
    setEditing(false);
    setRenameError(null);
  }, [conversationId]);

  useEffect(() => {
    if (highlighted === null) return;
    const timer = window.setTimeout(() => setHighlighted(null), QUOTE_HIGHLIGHT_MS);
    return () => window.clearTimeout(timer);
  }, [highlighted]);

  const jumpTo = (messageId: number) => {
    document.getElementById(`msg-${messageId}`)?.scrollIntoView?.({ behavior: "smooth", block: "center" });
    setHighlighted(messageId);
  };

  const renamed = async (title: string | null) => {
    setEditing(false);
    if (title === null) return;
    setRenameError(await onRename(title));
  };

  if (conversation === null) {
    return (
      <section className="support-chat support-chat-empty" aria-label="Chat">
        <p className="support-hint">
          {hasConversations ? "Select a conversation to continue." : "Start a new conversation using the + button."}
        </p>
      </section>
    );
  }

  return (
    <section className="support-chat" aria-label="Chat">
      <header className="support-chat-head">
        {narrow && (
          <button type="button" className="btn btn-ghost btn-sm" aria-label="Back to conversations" onClick={onBack}>
            <i className="ti ti-arrow-left" aria-hidden="true" />
          </button>
        )}
        {editing ? (
          <RenameField title={conversation.title} onDone={(t) => void renamed(t)} />
        ) : (
          <h3 className="support-chat-title">{conversation.title}</h3>
        )}
        <button
          type="button"
          className="btn btn-ghost btn-sm"
          title="Rename conversation"
          aria-label="Rename conversation"
          onClick={() => {
            setRenameError(null);
            setEditing(true);
          }}
        >
          <i className="ti ti-pencil" aria-hidden="true" />
        </button>
      </header>
      {renameError !== null && (
        <p className="support-error" role="alert">
          {renameError}
        </p>
      )}
      <div className="support-messages" ref={scroller} role="log" aria-label="Messages">
        {messages.length === 0 ? (
          <p className="support-hint">Send a message and our team will reply here.</p>
        ) : (
          messages.map((m) => (
            <MessageBubble key={m.id} message={m} highlighted={m.id === highlighted} onReply={onReply} onQuoteClick={jumpTo} />
          ))
        )}
      </div>
      {composer}
    </section>
  );
}
