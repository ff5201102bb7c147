// The "Support" screen: the conversation list, the chat of the selected conversation, and the
// other ways to reach the team. Messages come from the support context's poll; the screen keeps
// the selection, the draft, the reply and the narrow layout's pane.

import { useEffect, useRef, useState } from "react";
import { errorText } from "../vendor/accountModel";
import type { ContactLinks, SupportMessage } from "../vendor/apiTypes";
import { ChatPane } from "./ChatPane";
import { Composer } from "./Composer";
import { ContactsCard } from "./ContactsCard";
import { ConversationList } from "./ConversationList";
import { useNarrow, usePageVisible } from "./pageWatchers";
import { useSupport } from "./SupportContext";
import { useSupportPageDeps } from "./supportPageDeps";
import { newestId, newestIncomingId } from "./supportText";
import "./support.css";

export function SupportPage() {
  const support = useSupport();
  const { conversations, messages, send, markRead, refreshConversations, createConversation, renameConversation } = support;
  const deps = useSupportPageDeps();
  const narrow = useNarrow();
  const visible = usePageVisible();
  const [contacts, setContacts] = useState<ContactLinks>({});
  const [selectedId, setSelectedId] = useState<number | null>(null);
  const [pane, setPane] = useState<"list" | "chat">("list");
  const [draft, setDraft] = useState("");
  const [replyTo, setReplyTo] = useState<SupportMessage | null>(null);
  const [sending, setSending] = useState(false);
  const sendingNow = useRef(false);
  const [sendError, setSendError] = useState<string | null>(null);

  useEffect(() => {
    void refreshConversations();
    let live = true;
    deps
      .metaContacts()
      .then((answer) => live && setContacts(answer ?? {}))
      .catch(() => {});
    return () => {
      live = false;
    };
  }, [deps, refreshConversations]);

  const first = conversations[0];
  useEffect(() => {
    if (selectedId === null && first !== undefined) setSelectedId(first.id);
  }, [selectedId, first]);

  // Read while open: marked on every change of selection, and again whenever a support message
  // arrives in the conversation the user has in front of them.
  const newestIn = newestIncomingId(messages, selectedId);
  const reading = visible && (!narrow || pane === "chat");
  const marked = useRef<{ id: number | null; upTo: number }>({ id: null, upTo: 0 });
  useEffect(() => {
    if (selectedId === null) return;
    if (marked.current.id !== selectedId) {
      marked.current = { id: selectedId, upTo: newestIn };
      void markRead(selectedId);
    } else if (reading && newestIn > marked.current.upTo) {
      marked.current.upTo = newestIn;
      void markRead(selectedId);
    }
  }, [selectedId, newestIn, reading, markRead]);

  // New messages change the list's previews and badges too.
  const newest = newestId(messages);
  const listedUpTo = useRef(newest);
  useEffect(() => {
    if (newest === listedUpTo.current) return;
    listedUpTo.current = newest;
    void refreshConversations();
  }, [newest, refreshConversations]);

  const select = (id: number) => {
    if (id !== selectedId) {
      setReplyTo(null);
      setSendError(null);
    }
    setSelectedId(id);
    setPane("chat");
  };

  const create = async (title: string): Promise<string | null> => {
    try {
      const created = await createConversation(title);
      select(created.id);
      return null;
    } catch (error) {
      return errorText(error, "Could not create conversation");
    }
  };

  const rename = async (title: string): Promise<string | null> => {
    if (selectedId === null) return null;
    try {
      await renameConversation(selectedId, title);
      return null;
    } catch (error) {
      return errorText(error, "Could not rename conversation");
    }
  };

  const submit = async () => {
    const text = draft.trim();
    if (text === "" || sendingNow.current || selectedId === null) return;
    sendingNow.current = true;
    setSending(true);
    setSendError(null);
    try {
      await send(selectedId, text, replyTo?.id ?? null);
      setDraft("");
      setReplyTo(null);
    } catch (error) {
      setSendError(errorText(error, "Could not send your message"));
    } finally {
      sendingNow.current = false;
      setSending(false);
    }
  };

  const conversation = conversations.find((c) => c.id === selectedId) ?? null;
  const thread = messages.filter((m) => m.conversation_id === selectedId);
  const showList = !narrow || pane === "list";
  const showChat = !narrow || pane === "chat";

  return (
    <section className={`support-page${narrow ? " narrow" : ""}`} aria-label="Support">
      <div className="support-panes">
        {showList && (
          <ConversationList conversations={conversations} selectedId={selectedId} onSelect={select} onCreate={create} />
        )}
        {showChat && (
          <ChatPane
            conversation={conversation}
            hasConversations={conversations.length > 0}
            messages={thread}
            narrow={narrow}
            onBack={() => setPane("list")}
            onRename={rename}
            onReply={setReplyTo}
            composer={
              <Composer
                draft={draft}
                onDraft={setDraft}
                replyTo={replyTo}
                onDropReply={() => setReplyTo(null)}
                sending={sending}
                error={sendError}
                onSend={() => void submit()}
              />
            }
          />
        )}
      </div>
      <ContactsCard contacts={contacts} open={deps.openExternal} />
    </section>
  );
}
