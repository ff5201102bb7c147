// Account, documents, meta, broker link and presence endpoints.
import { apiRequest } from "./apiRequest";
import { orLeftOut, queryValue } from "./apiQuery";
import type {
  AccountStatus,
  AuthAnswer,
  BrokerAccountLink,
  BrokerSummary,
  ContactLinks,
  CountryAnswer,
  DerivStatusAnswer,
  DocumentAnswer,
  DocumentKey,
  DocumentVersion,
  MetaVersionAnswer,
  PresenceState,
  PublicStats,
  ResetCodeAnswer,
  UpdateCheckAnswer,
} from "./apiTypes";

const post = (path: string, body?: unknown, auth = true): Promise<unknown> => apiRequest(path, { method: "POST", body, auth });

export const accountApi = {
  register: (email: string, firstName: string, lastName: string, password: string) =>
    apiRequest<AuthAnswer>("/auth/register", {
      method: "POST",
      auth: false,
      body: { email, first_name: firstName, last_name: lastName, password },
    }),

  login: (email: string, password: string) =>
    apiRequest<AuthAnswer>("/auth/login", { method: "POST", auth: false, body: { email, password } }),

  forgotPassword: (email: string) => post("/auth/forgot_password", { email }, false),

  verifyResetCode: (email: string, code: string) =>
    apiRequest<ResetCodeAnswer>("/auth/verify_reset_code", { method: "POST", auth: false, body: { email, code } }),

  resetPassword: (resetToken: string, password: string) =>
    post("/auth/reset_password", { reset_token: resetToken, password }, false),

  /** A fresh token for the signed-in user; the operator's short-lived one is renewed this way. */
  authRefresh: () => apiRequest<AuthAnswer>("/auth/refresh", { method: "POST" }),

  /** Ends every session of the signed-in user on the server (an operator's sign-out). */
  authLogout: () => post("/auth/logout"),

  /** The signed-in user's standing; a 401 means the JWT is no longer valid. */
  accountStatus: () => apiRequest<AccountStatus>("/account/status"),

  metaVersion: () => apiRequest<MetaVersionAnswer>("/meta/version", { auth: false }),

  metaDetectCountry: () => apiRequest<CountryAnswer>("/meta/detect_country", { auth: false }),

  metaContacts: () => apiRequest<ContactLinks>("/meta/contacts", { auth: false }),

  documentsGet: (key: DocumentKey) => apiRequest<DocumentAnswer>(`/documents?key=${queryValue(key)}`),

  documentsAccept: (version: DocumentVersion) => post("/documents/accept", { version }),

  broadcastDismiss: (broadcastId: number) => post("/broadcasts/dismiss", { broadcast_id: broadcastId }),

  dashboardFavoriteSymbol: (symbol: string) => post("/dashboard/favorite_symbol", { symbol }),

  updatesCheck: (currentVersion: string, platform: string) =>
    apiRequest<UpdateCheckAnswer>(
      `/updates/check?current_version=${encodeURIComponent(currentVersion)}&platform=${encodeURIComponent(platform)}`,
    ),

  statsPublic: () => apiRequest<PublicStats>("/stats/public"),

  /** `details` is a JSON text. */
  telemetryLog: (event: string, details: string) => post("/telemetry", { event, details }),

  // The broker access token is the proof that the accounts are the caller's: the server asks the
  // broker for the token's account list and never keeps the token.
  derivBind: (accounts: BrokerAccountLink[], accessToken: string, email?: string | null) =>
    post("/deriv/bind", { accounts, access_token: accessToken, email: orLeftOut(email) }),

  derivDisconnect: () => post("/deriv/disconnect"),

  derivSync: (loginid: string, realBalance: number | null, realCurrency: string | null, demoBalance: number | null) =>
    post("/deriv/sync", {
      loginid,
      real_balance: realBalance,
      real_currency: realCurrency,
      demo_balance: demoBalance,
    }),

  derivStatus: () => apiRequest<DerivStatusAnswer>("/deriv/status"),

  presenceBeat: (fingerprint: string, state: PresenceState, deriv?: BrokerSummary | null) =>
    post("/presence/beat", { fingerprint, state, deriv: orLeftOut(deriv) }),

  // Sent as the window closes: the request must survive the page going away.
  presenceBye: (fingerprint: string) => apiRequest("/presence/bye", { method: "POST", body: { fingerprint }, keepalive: true }),
};
