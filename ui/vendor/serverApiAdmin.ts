// Operator console endpoints. The server checks the operator role on each of them.
import { apiRequest } from "./apiRequest";
import { pagedQuery, queryValue } from "./apiQuery";
import type { ReviewStatus, UserRole } from "./apiTypes";
import type {
  AdminBroadcastsAnswer,
  AdminProductsAnswer,
  AdminReviewsAnswer,
  AdminSettingsAnswer,
  AdminStats,
  AdminUserDetail,
  AdminUsersAnswer,
  AnalyticsCountries,
  AnalyticsDaily,
  AnalyticsLive,
  BroadcastFields,
  DemoSignalAnswer,
  DerivConnectionDetail,
  DerivConnectionsAnswer,
  ImpersonateAnswer,
  PendingCountAnswer,
  ProductFields,
  SettingsUpdate,
  SimAccountDetail,
  SimAccountFields,
  SimAccountsAnswer,
  TestEmailAnswer,
  WebhookAnswer,
} from "./apiTypesAdmin";

const post = (path: string, body?: unknown): Promise<unknown> => apiRequest(path, { method: "POST", body });

export const adminApi = {
  adminStats: () => apiRequest<AdminStats>("/admin/stats"),

  adminUsers: (search?: string | null, page = 1) => apiRequest<AdminUsersAnswer>(`/admin/users${pagedQuery(search, page)}`),

  adminUserDetail: (userId: number) => apiRequest<AdminUserDetail>(`/admin/user/detail?user_id=${queryValue(userId)}`),

  adminUserDelete: (userId: number) => post("/admin/user/delete", { user_id: userId, confirm: "DELETE" }),

  adminUserImpersonate: (userId: number) =>
    apiRequest<ImpersonateAnswer>("/admin/user/impersonate", { method: "POST", body: { user_id: userId } }),

  /** The operator returned from viewing the user: the server ends every viewing token they hold. */
  adminUserImpersonateEnd: (userId: number | null) =>
    post("/admin/user/impersonate/end", userId === null ? {} : { user_id: userId }),

  /** Gives an operator the right to remove operators, or takes it; only a holder may. */
  adminUserOperatorRights: (userId: number, managesOperators: boolean) =>
    post("/admin/user/operator_rights", { user_id: userId, manages_operators: managesOperators }),

  adminUserSuspend: (userId: number, suspend: boolean) => post("/admin/user/suspend", { user_id: userId, suspend }),

  adminUserRole: (userId: number, role: UserRole) => post("/admin/user/role", { user_id: userId, role }),

  adminDemoSignalTrigger: (userId: number, symbol: string) =>
    apiRequest<DemoSignalAnswer>("/admin/demo/signal_trigger", { method: "POST", body: { user_id: userId, symbol } }),

  adminProducts: () => apiRequest<AdminProductsAnswer>("/admin/products"),

  adminProductCreate: (fields: ProductFields) => post("/admin/products/create", fields),

  adminProductUpdate: (fields: ProductFields) => post("/admin/products/update", fields),

  adminAnalyticsLive: () => apiRequest<AnalyticsLive>("/admin/analytics/live"),

  adminAnalyticsDaily: () => apiRequest<AnalyticsDaily>("/admin/analytics/daily"),

  adminAnalyticsCountries: () => apiRequest<AnalyticsCountries>("/admin/analytics/countries"),

  adminBroadcasts: () => apiRequest<AdminBroadcastsAnswer>("/admin/broadcasts"),

  adminBroadcastCreate: (fields: BroadcastFields) => post("/admin/broadcasts/create", fields),

  adminBroadcastUpdate: (fields: BroadcastFields & { id: number }) => post("/admin/broadcasts/update", fields),

  adminBroadcastToggle: (id: number, active: boolean) => post("/admin/broadcasts/toggle", { id, active }),

  adminReviews: (status?: ReviewStatus | null) =>
    apiRequest<AdminReviewsAnswer>(status ? `/admin/reviews?status=${queryValue(status)}` : "/admin/reviews"),

  adminReviewsPendingCount: () => apiRequest<PendingCountAnswer>("/admin/reviews/pending_count"),

  adminReviewApprove: (id: number) => post("/admin/reviews/approve", { id }),

  adminReviewReject: (id: number) => post("/admin/reviews/reject", { id }),

  adminReviewReply: (id: number, reply: string) => post("/admin/reviews/reply", { id, reply }),

  adminSettingsGet: () => apiRequest<AdminSettingsAnswer>("/admin/settings"),

  adminSettingsUpdate: (fields: SettingsUpdate) => post("/admin/settings/update", fields),

  adminReleasesCacheClear: () => post("/admin/releases_cache_clear"),

  adminTestEmail: (recipient: string) =>
    apiRequest<TestEmailAnswer>("/admin/test_email", { method: "POST", body: { to: recipient } }),

  adminTelegramRegisterWebhook: () => apiRequest<WebhookAnswer>("/admin/telegram/register_webhook", { method: "POST" }),

  adminDerivConnections: (search?: string | null, page = 1) =>
    apiRequest<DerivConnectionsAnswer>(`/admin/deriv/connections${pagedQuery(search, page)}`),

  adminDerivConnectionDetail: (userId: number) =>
    apiRequest<DerivConnectionDetail>(`/admin/deriv/connection/detail?user_id=${queryValue(userId)}`),

  adminDerivResetAttempts: (userId: number) => post("/admin/deriv/reset_attempts", { user_id: userId }),

  adminDerivUnbind: (userId: number) => post("/admin/deriv/unbind", { user_id: userId }),

  adminSimAccounts: (search?: string | null, page = 1) =>
    apiRequest<SimAccountsAnswer>(`/admin/sim/accounts${pagedQuery(search, page)}`),

  adminSimAccountDetail: (userId: number) =>
    apiRequest<SimAccountDetail>(`/admin/sim/account/detail?user_id=${queryValue(userId)}`),

  /** `user_id` names the account; a `user_id` among the fields cannot redirect the update. */
  adminSimAccountUpdate: (userId: number, fields: SimAccountFields) => {
    const rest: Record<string, unknown> = { ...fields };
    delete rest.user_id;
    return post("/admin/sim/account/update", { user_id: userId, ...rest });
  },
};
