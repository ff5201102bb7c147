// Build-time configuration. Two profiles: "production" (the real services) and "local" (the
// broker simulator and the Varnel server running on loopback), chosen by VARNEL_PROFILE when the
// UI is built. Development, `make run` and the tests use the local profile.

// A default import with its attribute: the browser tests load this file in Node, whose JSON modules
// have no named exports.
import packageJson from "./package.json" with { type: "json" };

const { config: packageConfig, version: packageVersion } = packageJson;

export type Profile = "production" | "local";

export interface YouTubeHosts {
  /** Hosts of the short links ("https://youtu.be/<id>"). */
  shortHosts: readonly string[];
  /** Hosts of the watch and embed pages. */
  siteHosts: readonly string[];
  /** Origin of the watch page the card opens. */
  watchOrigin: string;
  /** Origin of the thumbnails. */
  imageOrigin: string;
}

export interface AppConfig {
  profile: Profile;
  appId: string;
  appVersion: string;
  /** Broker WebSocket public endpoint. */
  derivPublicWsUrl: string;
  /** Broker REST base (accounts, one-time socket URLs). */
  derivRestBase: string;
  /** Broker OAuth 2.0 authorisation page and token endpoint. */
  derivOAuthAuthorizeUrl: string;
  derivOAuthTokenUrl: string;
  derivOAuthScope: string;
  /** OAuth client identifier, also sent as the broker application id header. */
  derivClientId: string;
  /** The vendor's web page that relays the broker login to the "varnel" deep link. */
  loginRelayUrl: string;
  /** Varnel server API base (ends in "/api"). */
  serverApiBase: string;
  communityChannelUrl: string;
  tutorialVideoUrl: string;
  tutorialThumbnailUrl: string;
  /** YouTube's hosts, as the tutorial card reads the operator's video address. */
  youtube: YouTubeHosts;
  /** Where fonts and the icon webfont originally come from; they are bundled, this is informational. */
  fontOrigin: string;
}

/** Loopback ports of the stand-ins in the local profile; `make run` and the browser tests use them. */
export const LOCAL_SERVER_PORT = 8790;
export const LOCAL_BROKER_PORT = 8791;

// The id and version are kept in package.json alone (the host's build reads them from there too).
const APP_ID = packageConfig.appId;
const APP_VERSION = packageVersion;

const PRODUCTION: AppConfig = {
  profile: "production",
  appId: APP_ID,
  appVersion: APP_VERSION,
  derivPublicWsUrl: "wss://api.derivws.com/trading/v1/options/ws/public",
  derivRestBase: "https://api.derivws.com",
  derivOAuthAuthorizeUrl: "https://auth.deriv.com/oauth2/auth",
  derivOAuthTokenUrl: "https://auth.deriv.com/oauth2/token",
  derivOAuthScope: "trade",
  derivClientId: "vrnl7Qd2xK9mTa4Lp0Zc3",
  loginRelayUrl: "https://varnel.app/deriv-callback",
  serverApiBase: "https://api.varnel.app/api",
  communityChannelUrl: "https://t.me/varnel_community",
  tutorialVideoUrl: "https://www.youtube.com/watch?v=varnel-intro",
  tutorialThumbnailUrl: "https://i.ytimg.com/vi/varnel-intro/hqdefault.jpg",
  youtube: {
    shortHosts: ["youtu.be", "www.youtu.be"],
    siteHosts: ["youtube.com", "www.youtube.com", "m.youtube.com"],
    watchOrigin: "https://www.youtube.com",
    imageOrigin: "https://i.ytimg.com",
  },
  fontOrigin: "https://fonts.bunny.net",
};

function localConfig(serverPort: number, brokerPort: number): AppConfig {
  const broker = `127.0.0.1:${brokerPort}`;
  const server = `http://127.0.0.1:${serverPort}`;
  return {
    ...PRODUCTION,
    profile: "local",
    derivPublicWsUrl: `ws://${broker}/trading/v1/options/ws/public`,
    derivRestBase: `http://${broker}`,
    derivOAuthAuthorizeUrl: `http://${broker}/oauth2/auth`,
    derivOAuthTokenUrl: `http://${broker}/oauth2/token`,
    loginRelayUrl: `${server}/deriv-callback`,
    serverApiBase: `${server}/api`,
    communityChannelUrl: "https://t.me/varnel_community",
  };
}

declare const __VARNEL_PROFILE__: string;

function pickProfile(): Profile {
  return typeof __VARNEL_PROFILE__ !== "undefined" && __VARNEL_PROFILE__ === "production" ? "production" : "local";
}

export const CONFIG: AppConfig = pickProfile() === "production" ? PRODUCTION : localConfig(LOCAL_SERVER_PORT, LOCAL_BROKER_PORT);

export const APP_VERSION_TEXT = APP_VERSION;
