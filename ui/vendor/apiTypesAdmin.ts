// Shapes of the operator console's requests and answers.
import type {
  AccountStatus,
  CatalogueEntry,
  BroadcastType,
  DocumentVersion,
  ReviewStatus,
  ServerTime,
  SimAccount,
  User,
  UserRole,
} from "./apiTypes";

export interface RecentSession {
  id: number;
  user_id: number;
  symbol: string;
  bot_sku: string | null;
  trades: number;
  result: number;
  created_at: ServerTime;
}

export interface AdminStats {
  users: { total: number };
  sessions_today: number;
  recent_sessions: RecentSession[];
  downloads_last_30d: { platform: string; n: number }[];
}

export interface PagedAnswer {
  total: number;
  per_page: number;
  page: number;
}

export interface AdminUserRow {
  id: number;
  name: string;
  email: string;
  role: UserRole;
  country_name: string | null;
  last_active: ServerTime | null;
  status: string;
}

export interface AdminUsersAnswer extends PagedAnswer {
  users: AdminUserRow[];
}

export interface UserSession {
  id: number;
  symbol: string;
  bot_sku: string | null;
  trades: number;
  result: number;
  created_at: ServerTime;
}

export interface AuditEntry {
  id: number;
  admin_id: number;
  action?: string;
  details: string;
  created_at: ServerTime;
}

export interface AdminUserDetail {
  user: {
    id: number;
    name: string;
    email: string;
    created_at: ServerTime;
    status: "active" | "suspended" | string;
    role: UserRole;
    country_name: string | null;
    /** An operator who may demote or suspend other operators (and hand that right on). */
    manages_operators?: boolean;
  };
  deriv_binding: { deriv_loginid: string; status: string } | null;
  deriv_attempts_used: number;
  sessions: UserSession[];
  sim_account: SimAccount | null;
  audit: AuditEntry[];
}

/** Answer of impersonation: the user's session, as sign-in gives it, and their account status. */
export interface ImpersonateAnswer {
  token: string;
  user: User;
  account_status: AccountStatus | null;
}

export interface DemoSignalAnswer {
  dm_sent: boolean;
}

export interface AdminProductsAnswer {
  /** Every catalogue entry, listed or not; the console keeps those of type "bot". */
  products: CatalogueEntry[];
}

/** Members of a catalogue entry the operator writes; `sku` names the entry on update. */
export interface ProductFields {
  sku: string;
  type?: string;
  name?: string;
  description?: string;
  active?: boolean;
  status?: string;
  icon?: string;
  accent_color?: string;
  strategy_type?: string | null;
  params?: Record<string, unknown> | null;
}

export interface OnlineUser {
  user_id: number;
  name: string;
  country_name: string | null;
  platform: string;
  session_seconds: number;
  state: "active" | "idle";
}

export interface AnalyticsLive {
  active: OnlineUser[];
  idle: OnlineUser[];
}

export interface AnalyticsDaily {
  daily: { day: string; unique_users: number }[];
}

export interface AnalyticsCountries {
  registered: { country: string; count: number }[];
  active: { country: string; count: number }[];
}

export interface AdminBroadcast {
  id: number;
  type: BroadcastType;
  title: string;
  body: string;
  starts_at: ServerTime | null;
  ends_at: ServerTime | null;
  active: boolean;
  read_count: number;
}

export interface AdminBroadcastsAnswer {
  broadcasts: AdminBroadcast[];
}

/** What the broadcast editor sends; times are "date T time" texts or null. */
export interface BroadcastFields {
  type: BroadcastType;
  title: string;
  body: string;
  starts_at: string | null;
  ends_at: string | null;
  active: boolean;
}

export interface AdminReview {
  id: number;
  name: string;
  email: string;
  country_name: string | null;
  rating: number;
  body: string;
  image_path?: string | null;
  created_at: ServerTime;
  status: ReviewStatus;
  admin_reply?: string | null;
  admin_reply_by?: string | null;
  admin_reply_at?: ServerTime | null;
}

export interface AdminReviewsAnswer {
  reviews: AdminReview[];
}

export interface PendingCountAnswer {
  count: number;
}

export interface ServerSettings {
  whatsapp_url: string;
  dashboard_video_url: string;
  github_repo: string;
  setup_hunter_rate_limit_per_hour: number;
}

export interface AdminSettingsAnswer {
  settings: ServerSettings;
  documents: Record<"terms" | "privacy", { content: string; version: DocumentVersion }>;
  recent_audit: {
    id: number;
    admin_email: string;
    action: string;
    target: string;
    details: string;
    created_at: ServerTime;
  }[];
}

/** Only the settings being changed; documents are changed through their own members. */
export interface SettingsUpdate extends Partial<ServerSettings> {
  terms_content?: string;
  privacy_content?: string;
}

export interface TestEmailAnswer {
  sent: boolean;
  error?: string;
  attempts: { port: number; ok: boolean; error?: string | null }[];
}

export interface WebhookResult {
  /** False when the server has no token for this bot, so nothing was registered. */
  configured?: boolean;
  set_ok: boolean;
  set_description: string;
  webhook_url: string;
  info: {
    pending_update_count?: number;
    last_error_message?: string;
    last_error_date?: number;
  };
}

export interface WebhookAnswer {
  support: WebhookResult;
  setup_hunter?: WebhookResult;
}

export interface DerivConnectionRow {
  user_id: number;
  name: string;
  email: string;
  deriv_loginid: string;
  last_real_balance: number | null;
  last_real_currency: string | null;
  last_demo_balance: number | null;
  last_sync_at: ServerTime | null;
  reconnect_attempts_used: number;
  status: string;
}

export interface DerivConnectionsAnswer extends PagedAnswer {
  connections: DerivConnectionRow[];
}

export interface DerivConnectionDetail {
  user: { name: string; email: string };
  binding: { deriv_loginid: string; status: string } | null;
  attempts_used: number;
  attempts_remaining: number;
  log: {
    id: number;
    deriv_loginid: string;
    action: string;
    result: string;
    created_at: ServerTime;
  }[];
}

export interface SimAccountRow extends SimAccount {
  user_id: number;
  name: string;
  email: string;
  last_activity: ServerTime | null;
  role: UserRole;
}

export interface SimAccountsAnswer extends PagedAnswer {
  accounts: SimAccountRow[];
}

export interface SimAccountDetail {
  user: { name: string; email: string };
  sim_account: SimAccount | null;
  sessions: UserSession[];
  audit: AuditEntry[];
}

/** The simulated account members the operator edits. */
export type SimAccountFields = Partial<SimAccount>;
