// The broker connection module: the shared client, its error type and the broker constants.
export { DerivWsClient, derivWs } from "./derivWs";
export type { DerivWsOptions, SubscriptionRecord } from "./derivWs";
export { BrokerError, OtpRefusedError, isBrokerError } from "./brokerError";
export { requestKey } from "./requestKey";
export * from "./constants";
export type * from "./types";
export type { BrokerSocket, BrokerSocketConstructor } from "./socket";
// Broker login, session and connection health.
export { DerivApiError } from "./derivApiError";
export { startBrokerLogin, finishLogin, finishLoginFromText, finishLoginFromUrl, findCallbackUrl, watchDeepLinks, exchangeAuthorizationCode } from "./login";
export { isLoginPending, clearPendingLogin } from "./pendingLogin";
export { saveSecret, loadSecret, deleteSecret } from "./tokenVault";
export type { TokenSet } from "./tokenSet";
export { BrokerSession } from "./brokerSession";
// The session, connection health and balances contexts, and their types.
export { BrokerProvider, useBrokerSession, useBrokerHealth, useBrokerBalances, useBrokerEnvironment } from "./BrokerContext";
export type * from "./sessionTypes";
