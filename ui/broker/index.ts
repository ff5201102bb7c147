// The broker connection module: the shared client, its error type and the broker constants.
export { DerivWsClient, derivWs } from "./derivWs";
export type { DerivWsOptions, SubscriptionRecord } from "./derivWs";
export { BrokerError, isBrokerError } from "./brokerError";
export { requestKey } from "./requestKey";
export * from "./constants";
export type * from "./types";
export type { BrokerSocket, BrokerSocketConstructor } from "./socket";
