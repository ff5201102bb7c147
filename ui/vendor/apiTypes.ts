// Shapes of the Varnel server's request bodies and answers, as this client sends and reads them.
// Member names keep the server's lower-case names with underscores.

/** A UTC date, a space and a time to the second, e.g. "2025-01-31 14:05:00". */
export type ServerTime = string;

export type UserRole = "user" | "admin" | "demo";

export interface User {
  id: number;
  name: string;
  email: string;
  role: UserRole;
  first_name?: string;
  last_name?: string;
}

export interface AuthAnswer {
  token: string;
  user: User;
}

export interface ResetCodeAnswer {
  reset_token: string;
}

export interface MetaVersionAnswer {
  config_version?: number;
}

export interface CountryAnswer {
  code?: string;
  name?: string;
}

export interface ContactLinks {
  telegram?: string;
  email?: string;
  whatsapp?: string;
}

export type DocumentKey = "terms" | "privacy";
export type DocumentVersion = number;

export interface DocumentAnswer {
  content: string;
  version: DocumentVersion;
  accepted: boolean;
}

export interface UpdateCheckAnswer {
  /** Absent when there is no newer release. */
  version?: string;
  download_url?: string | null;
  release_url?: string | null;
}

export interface PublicStats {
  active_users: number;
  total_users: number;
  dashboard_video_url: string;
}

export type BroadcastType = "promo" | "alert" | "update";

/** A broadcast as a user receives it in the account status. */
export interface UserBroadcast {
  id: number;
  type: BroadcastType | string;
  title: string;
  body: string;
  starts_at?: ServerTime | null;
  ends_at?: ServerTime | null;
}

/** The simulated broker accounts of a demo-role user. */
export interface SimAccount {
  real_loginid: string;
  demo_loginid: string;
  real_balance: number;
  demo_balance: number;
  currency: string;
}

export interface AccountStatus {
  /** "suspended" when an operator suspended the account; any other value lets the user in. */
  status: string;
  broadcasts: UserBroadcast[];
  favorite_symbol: string | null;
  /** Present for demo-role users. */
  sim_account?: SimAccount | null;
  /** The user record as the server holds it now. */
  user?: User;
  /** The server's configuration version, as `metaVersion` reports it. */
  config_version?: number;
}

// Broker link and presence

export interface BrokerAccountLink {
  loginid: string;
  is_virtual: boolean;
  currency: string;
}

export interface DerivStatusAnswer {
  attempts_used: number;
  attempts_remaining: number;
}

export type PresenceState = "active" | "idle";

export interface BrokerSummary {
  loginid: string;
  real_balance: number | null;
  real_currency: string | null;
  demo_balance: number | null;
}

// Trading, sessions and bots

/**
 * A trading session in the server's journal. It carries the local session record's members
 * (`time`, `botSku`, `simulated`, `signalEventId`) beside the server's own names.
 */
export interface SessionLogEntry {
  id?: number;
  /** The client's own id of the session, when it sent one; `sessionId` carries the same. */
  session_id?: string | null;
  sessionId?: string;
  /** End of the session, milliseconds since the epoch. */
  time: number;
  created_at?: ServerTime;
  symbol: string;
  trades: number;
  result: number;
  botSku?: string | null;
  simulated?: boolean | null;
  signalEventId?: number | null;
  bot_sku?: string | null;
  signal_event_id?: number | null;
}

export interface SessionLogAnswer {
  sessions: SessionLogEntry[];
}

export type SignalDirection = "up" | "down";

export interface SignalLookupAnswer {
  signal_event_id: number | null;
}

export type SimWallet = "demo" | "real";

export interface SimSettleResult {
  local_contract_id: string | number;
  profit: number;
}

export interface SimSettleAnswer {
  sim_account: SimAccount;
}

export interface DemoTrigger {
  id: number;
  symbol: string;
  direction: SignalDirection;
}

export interface DemoTriggerAnswer {
  trigger: DemoTrigger | null;
}

/** An entry of the vendor's bot catalogue. */
export interface CatalogueEntry {
  sku: string;
  type: string;
  name: string;
  description: string;
  active: boolean;
  status: string;
  icon: string;
  accent_color: string;
  strategy_type: string | null;
  params: Record<string, unknown> | null;
  signals_per_day?: number | null;
}

export interface BotsManifestAnswer {
  bots: CatalogueEntry[];
}

export interface TelegramSubscribeAnswer {
  already_subscribed: boolean;
  /** The Telegram link to open; null when already subscribed. */
  deep_link: string | null;
}

export interface TelegramSubscriptionsAnswer {
  subscribed: string[];
}

// Support

export interface ReplyPreview {
  id: number;
  direction: "in" | "out";
  body: string;
}

export interface SupportMessage {
  id: number;
  conversation_id: number;
  /** "out": written by the user; "in": written by support. */
  direction: "in" | "out";
  body: string;
  created_at: ServerTime;
  delivered?: boolean;
  reply_preview?: ReplyPreview | null;
}

export interface SupportPollAnswer {
  messages?: SupportMessage[];
  unread_count?: number;
}

export interface SupportConversation {
  id: number;
  title: string;
  preview: string;
  unread_count: number;
  created_at?: ServerTime;
  updated_at?: ServerTime;
}

export interface SupportConversationsAnswer {
  conversations?: SupportConversation[];
}

// Reviews

export type ReviewStatus = "pending" | "approved" | "rejected";

export interface Review {
  id: number;
  name: string;
  country_name?: string | null;
  created_at: ServerTime;
  rating: number;
  body: string;
  image_path?: string | null;
  admin_reply?: string | null;
  admin_reply_by?: string | null;
  /** Only on the user's own review. */
  status?: ReviewStatus;
}

export interface ReviewsAnswer {
  reviews?: Review[];
}

export interface ReviewMineAnswer {
  review: Review | null;
}

export interface ReviewSubmitAnswer {
  /** The stored review, pending moderation. */
  review?: Review;
}
