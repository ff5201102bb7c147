// Test doubles for the support chat: an in-memory support desk behind the server calls the chat
// uses (with a way to hold single answers back), and hand-driven poll timers.
import { vi } from "vitest";
import { ApiError } from "../vendor/apiError";
import type { SupportConversation, SupportMessage } from "../vendor/apiTypes";
import type { SupportApi, SupportDeps, SupportTimers } from "./supportStore";

interface StoredMessage extends SupportMessage {
  read: boolean;
}

export interface FakeDesk {
  api: { [K in keyof SupportApi]: ReturnType<typeof vi.fn<SupportApi[K]>> };
  /** Support writes into a conversation. */
  reply: (conversationId: number, body: string) => SupportMessage;
  addConversation: (title: string) => number;
  /** The next call of `method` waits until the returned function is called. */
  hold: (method: keyof SupportApi) => () => void;
  /** The next call of `method` fails with this error. */
  failNext: (method: keyof SupportApi, error?: unknown) => void;
}

const SERVER_NOW = "2026-03-01 09:30:00";

export function fakeDesk(): FakeDesk {
  const conversations: { id: number; title: string }[] = [];
  const messages: StoredMessage[] = [];
  let nextId = 100;
  const held = new Map<string, Promise<void>>();
  const failures = new Map<string, unknown>();

  const gate = async (method: string) => {
    const wait = held.get(method);
    if (wait) {
      held.delete(method);
      await wait;
    }
    if (failures.has(method)) {
      const error = failures.get(method);
      failures.delete(method);
      throw error;
    }
  };
  const view = (m: StoredMessage): SupportMessage => {
    const { read: _read, ...message } = m;
    return { ...message };
  };
  const conversationView = (c: { id: number; title: string }): SupportConversation => {
    const own = messages.filter((m) => m.conversation_id === c.id);
    return {
      id: c.id,
      title: c.title,
      preview: own.at(-1)?.body ?? "",
      unread_count: own.filter((m) => m.direction === "in" && !m.read).length,
    };
  };
  const own = (id: number) => {
    if (!conversations.some((c) => c.id === id)) throw new ApiError("No such conversation", "conversation_not_found", 404, null);
  };

  const api: FakeDesk["api"] = {
    // Reads answer what the desk held when they were asked; a held answer arrives late, unchanged.
    supportPoll: vi.fn(async () => {
      const answer = {
        messages: messages.map(view),
        unread_count: messages.filter((m) => m.direction === "in" && !m.read).length,
      };
      await gate("supportPoll");
      return answer;
    }),
    supportConversations: vi.fn(async () => {
      const answer = { conversations: [...conversations].reverse().map(conversationView) };
      await gate("supportConversations");
      return answer;
    }),
    supportConversationCreate: vi.fn(async (title: string) => {
      await gate("supportConversationCreate");
      conversations.push({ id: nextId++, title });
      return conversationView(conversations.at(-1) as { id: number; title: string });
    }),
    supportConversationRename: vi.fn(async (id: number, title: string) => {
      await gate("supportConversationRename");
      own(id);
      const c = conversations.find((x) => x.id === id);
      if (c) c.title = title;
      return null;
    }),
    supportSend: vi.fn(async (conversationId: number, body: string, replyTo?: number | null) => {
      await gate("supportSend");
      own(conversationId);
      const quoted = messages.find((m) => m.id === replyTo);
      const m: StoredMessage = {
        id: nextId++,
        conversation_id: conversationId,
        direction: "out",
        body,
        created_at: SERVER_NOW,
        delivered: true,
        read: true,
        ...(quoted ? { reply_preview: { id: quoted.id, direction: quoted.direction, body: quoted.body } } : {}),
      };
      messages.push(m);
      return view(m);
    }),
    supportMarkRead: vi.fn(async (conversationId: number) => {
      await gate("supportMarkRead");
      for (const m of messages) if (m.conversation_id === conversationId) m.read = true;
      return null;
    }),
  };

  return {
    api,
    reply: (conversationId, body) => {
      const m: StoredMessage = {
        id: nextId++,
        conversation_id: conversationId,
        direction: "in",
        body,
        created_at: SERVER_NOW,
        delivered: true,
        read: false,
      };
      messages.push(m);
      return view(m);
    },
    addConversation: (title) => {
      conversations.push({ id: nextId++, title });
      return nextId - 1;
    },
    hold: (method) => {
      let release = () => {};
      held.set(method, new Promise<void>((resolve) => (release = resolve)));
      return release;
    },
    failNext: (method, error = new ApiError("Support is unavailable", "unavailable", 503, null)) => {
      failures.set(method, error);
    },
  };
}

/** Poll timers driven by the test: `tick` runs every registered callback once. */
export function manualTimers(): SupportTimers & { tick: () => void; running: () => number } {
  const callbacks = new Map<number, () => void>();
  let next = 1;
  return {
    setInterval: (fn) => {
      callbacks.set(next, fn);
      return next++;
    },
    clearInterval: (handle) => {
      callbacks.delete(handle as number);
    },
    tick: () => {
      for (const fn of [...callbacks.values()]) fn();
    },
    running: () => callbacks.size,
  };
}

export function fakeDeps(
  desk: FakeDesk,
  overrides: Partial<SupportDeps> = {},
): SupportDeps & { timers: ReturnType<typeof manualTimers> } {
  return {
    api: desk.api,
    storage: localStorage,
    play: vi.fn(),
    timers: manualTimers(),
    ...overrides,
  } as SupportDeps & { timers: ReturnType<typeof manualTimers> };
}
