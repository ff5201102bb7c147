// Broker constants shared across the UI: the six markets, the markets on which buying is refused
// by default, and the broker and vendor addresses (build-time configuration, see ../config.ts).
import { CONFIG } from "../config";

export interface Market {
  /** The broker's symbol. */
  code: string;
  /** Display name. */
  label: string;
  /** Direction of the market's spikes. */
  spikes: "up" | "down";
  /** Average number of ticks between two spikes. */
  avg: number;
}

/** Fixed and ordered: screens that need a default market take the second entry (BOOM500). */
export const MARKETS: readonly Market[] = Object.freeze(
  [
    { code: "BOOM300N", label: "Boom 300", spikes: "up", avg: 300 },
    { code: "BOOM500", label: "Boom 500", spikes: "up", avg: 500 },
    { code: "BOOM1000", label: "Boom 1000", spikes: "up", avg: 1000 },
    { code: "CRASH300N", label: "Crash 300", spikes: "down", avg: 300 },
    { code: "CRASH500", label: "Crash 500", spikes: "down", avg: 500 },
    { code: "CRASH1000", label: "Crash 1000", spikes: "down", avg: 1000 },
  ].map((m) => Object.freeze(m as Market)),
);

/** Markets whose buys the broker refuses on ordinary accounts, until a refusal says otherwise. */
export const DEFAULT_UNTRADABLE_SYMBOLS: readonly string[] = Object.freeze(["BOOM300N", "CRASH300N"]);

export function findMarket(code: string): Market | undefined {
  return MARKETS.find((m) => m.code === code);
}

/** Public market-data socket (no account). */
export const DERIV_PUBLIC_WS_URL: string = CONFIG.derivPublicWsUrl;
/** Broker REST origin: account list and one-time socket URLs. */
export const DERIV_REST_URL: string = CONFIG.derivRestBase;
export const DERIV_OAUTH_AUTHORIZE_URL: string = CONFIG.derivOAuthAuthorizeUrl;
export const DERIV_OAUTH_TOKEN_URL: string = CONFIG.derivOAuthTokenUrl;
export const DERIV_OAUTH_SCOPE: string = CONFIG.derivOAuthScope;
/** OAuth client id, also sent as the "Deriv-App-ID" header. */
export const DERIV_CLIENT_ID: string = CONFIG.derivClientId;
/** The vendor page the broker redirects to; it relays the login to the "varnel" deep link. */
export const OAUTH_REDIRECT_URI: string = CONFIG.loginRelayUrl;
