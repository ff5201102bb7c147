// The list of the user's conversations, with the "+" button that opens the new-conversation field.

import { useRef, useState, type KeyboardEvent } from "react";
import type { SupportConversation } from "../vendor/apiTypes";
import { previewText } from "./supportText";

export interface ConversationListProps {
  conversations: readonly SupportConversation[];
  selectedId: number | null;
  onSelect: (id: number) => void;
  /** Creates a conversation; resolves with the error text to show, or null on success. */
  onCreate: (title: string) => Promise<string | null>;
}

export function ConversationList({ conversations, selectedId, onSelect, onCreate }: ConversationListProps) {
  const [adding, setAdding] = useState(false);
  const [title, setTitle] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [creating, setCreating] = useState(false);
  // A second Enter or click lands before the state above has re-rendered; the ref sees it.
  const creatingNow = useRef(false);

  const confirm = async () => {
    const trimmed = title.trim();
    if (trimmed === "" || creatingNow.current) return;
    creatingNow.current = true;
    setCreating(true);
    setError(null);
    try {
      const failure = await onCreate(trimmed);
      if (failure === null) {
        setAdding(false);
        setTitle("");
      } else setError(failure);
    } finally {
      creatingNow.current = false;
      setCreating(false);
    }
  };

  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === "Enter") {
      event.preventDefault();
      void confirm();
    }
  };

  return (
    <section className="support-list" aria-labelledby="support-list-title">
      <header className="support-list-head">
        <h2 id="support-list-title">Conversations</h2>
        <button
          type="button"
          className="btn btn-ghost btn-sm"
          title="New conversation"
          aria-label="New conversation"
          aria-expanded={adding}
          onClick={() => {
            setAdding((open) => !open);
            setError(null);
          }}
        >
          <i className="ti ti-plus" aria-hidden="true" />
        </button>
      </header>
      {adding && (
        <div className="support-new">
          <div className="support-new-row">
            <input
              className="input"
              placeholder="Conversation title…"
              aria-label="Conversation title"
              value={title}
              autoFocus
              onChange={(e) => setTitle(e.target.value)}
              onKeyDown={onKeyDown}
            />
            <button
              type="button"
              className="btn btn-primary btn-sm"
              aria-label="Create conversation"
              disabled={title.trim() === "" || creating}
              onClick={() => void confirm()}
            >
              <i className="ti ti-check" aria-hidden="true" />
            </button>
          </div>
          {error !== null && (
            <p className="support-error" role="alert">
              {error}
            </p>
          )}
        </div>
      )}
      {conversations.length === 0 ? (
        <p className="support-empty">No conversations yet</p>
      ) : (
        <ul className="support-conversations">
          {conversations.map((c) => (
            <li key={c.id}>
              <button
                type="button"
                className={`support-conversation${c.id === selectedId ? " selected" : ""}`}
                aria-current={c.id === selectedId ? "true" : undefined}
                onClick={() => onSelect(c.id)}
              >
                <span className="support-conversation-text">
                  <span className="support-conversation-title">{c.title}</span>
                  <span className="support-conversation-preview">{previewText(c.preview)}</span>
                </span>
                {c.unread_count > 0 && (
                  <span className="nav-badge" aria-label={`${c.unread_count} unread`}>
                    {c.unread_count}
                  </span>
                )}
              </button>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}
