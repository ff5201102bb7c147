// The support chat's state outside React: the poll of all the user's messages (every 5 s for the
// life of the application), the conversation list, the sound setting, and the operations the
// screen starts. React reads it through SupportProvider with useSyncExternalStore.
// Overlapping polls, and overlapping conversation loads, take only the answer to the newest
// request: a late poll answered before a send must not put back the list without the sent message.

import type { SoundName } from "../shell/sound";
import type { SupportConversation, SupportMessage } from "../vendor/apiTypes";
import { LatestRequest } from "../vendor/latestRequest";
import type { ServerApi } from "../vendor/serverApi";

export const SUPPORT_POLL_MS = 5000;
export const MUTE_KEY = "varnel_sound_mute";

export type SupportApi = Pick<
  ServerApi,
  | "supportPoll"
  | "supportConversations"
  | "supportConversationCreate"
  | "supportConversationRename"
  | "supportSend"
  | "supportMarkRead"
>;

export interface SupportTimers {
  setInterval: (fn: () => void, ms: number) => unknown;
  clearInterval: (handle: unknown) => void;
}

export interface SupportDeps {
  api: SupportApi;
  storage: Pick<Storage, "getItem" | "setItem">;
  play: (name: SoundName) => void;
  timers: SupportTimers;
}

export interface SupportState {
  /** All messages of all the user's conversations, from the latest poll. */
  messages: readonly SupportMessage[];
  unreadCount: number;
  conversations: readonly SupportConversation[];
  muted: boolean;
}

function readMuted(storage: SupportDeps["storage"]): boolean {
  try {
    return storage.getItem(MUTE_KEY) === "1";
  } catch {
    return false;
  }
}

export class SupportStore {
  private state: SupportState;
  private readonly listeners = new Set<() => void>();
  private readonly seen = new Set<number>();
  private primed = false;
  private readonly polls = new LatestRequest();
  private readonly conversationLoads = new LatestRequest();

  constructor(private readonly deps: SupportDeps) {
    this.state = { messages: [], unreadCount: 0, conversations: [], muted: readMuted(deps.storage) };
  }

  readonly subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  readonly getState = (): SupportState => this.state;

  private update(patch: Partial<SupportState>): void {
    this.state = { ...this.state, ...patch };
    for (const listener of this.listeners) listener();
  }

  /** Polls at once and then every SUPPORT_POLL_MS; returns the function that stops it. */
  start(): () => void {
    void this.poll();
    const handle = this.deps.timers.setInterval(() => void this.poll(), SUPPORT_POLL_MS);
    return () => this.deps.timers.clearInterval(handle);
  }

  /** One poll; failures change nothing and are not reported. */
  readonly poll = async (): Promise<void> => {
    const ticket = this.polls.begin();
    let answer;
    try {
      answer = await this.deps.api.supportPoll();
    } catch {
      return;
    }
    if (!this.polls.isLatest(ticket)) return;
    const messages = answer?.messages ?? [];
    // Messages there at the first poll are history, not news.
    const news = messages.some((m) => m.direction === "in" && !this.seen.has(m.id));
    if (this.primed && news && !this.state.muted) this.deps.play("receive");
    for (const m of messages) this.seen.add(m.id);
    this.primed = true;
    this.update({ messages, unreadCount: answer?.unread_count ?? 0 });
  };

  /** Reloads the conversation list; failures are ignored. */
  readonly refreshConversations = async (): Promise<void> => {
    const ticket = this.conversationLoads.begin();
    try {
      const answer = await this.deps.api.supportConversations();
      if (this.conversationLoads.isLatest(ticket)) this.update({ conversations: answer?.conversations ?? [] });
    } catch {
      // The list stays as it was.
    }
  };

  readonly createConversation = async (title: string): Promise<SupportConversation> => {
    const created = await this.deps.api.supportConversationCreate(title);
    await this.refreshConversations();
    if (created === null) throw new Error("no conversation in the answer");
    return created;
  };

  readonly renameConversation = async (id: number, title: string): Promise<void> => {
    await this.deps.api.supportConversationRename(id, title);
    await this.refreshConversations();
  };

  readonly send = async (conversationId: number, text: string, replyTo: number | null): Promise<SupportMessage | null> => {
    const stored = await this.deps.api.supportSend(conversationId, text, replyTo);
    if (!this.state.muted) this.deps.play("send");
    await Promise.all([this.poll(), this.refreshConversations()]);
    return stored;
  };

  readonly markRead = async (conversationId: number): Promise<void> => {
    try {
      await this.deps.api.supportMarkRead(conversationId);
    } catch {
      return;
    }
    // The list's badge for the conversation goes too, not only the total.
    await Promise.all([this.poll(), this.refreshConversations()]);
  };

  readonly setMuted = (muted: boolean): void => {
    try {
      this.deps.storage.setItem(MUTE_KEY, muted ? "1" : "0");
    } catch {
      // Storage full or refused: the setting holds for this run only.
    }
    this.update({ muted });
  };
}
