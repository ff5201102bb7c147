// The broker's REST account calls and the refresh grant of its token endpoint.

import { DERIV_CLIENT_ID, DERIV_OAUTH_TOKEN_URL, DERIV_REST_URL } from "./constants";
import { readBrokerJson } from "./derivApiError";
import { isRecord } from "./brokerError";

/** One element of the broker's account list. */
export interface BrokerAccount {
  account_id: string;
  /** "demo" for a virtual account; anything else is real. */
  account_type: string;
  currency: string;
  balance: number | string;
}

export interface BrokerRest {
  listAccounts(accessToken: string): Promise<BrokerAccount[]>;
  requestOtpUrl(accountId: string, accessToken: string): Promise<string>;
  refreshTokens(refreshToken: string): Promise<Record<string, unknown>>;
}

export interface BrokerRestConfig {
  /** The broker's REST origin. */
  restBase: string;
  tokenUrl: string;
  clientId: string;
}

function isBrokerAccount(v: unknown): v is BrokerAccount {
  return isRecord(v) && typeof v.account_id === "string" && v.account_id !== "";
}

/** The REST calls against one broker; the UI uses `httpBrokerRest`, tests their own simulator. */
export function createBrokerRest({ restBase, tokenUrl, clientId }: BrokerRestConfig): BrokerRest {
  async function call(path: string, accessToken: string, method: "GET" | "POST"): Promise<unknown> {
    const response = await fetch(`${restBase}${path}`, {
      method,
      headers: {
        "Deriv-App-ID": clientId,
        Authorization: `Bearer ${accessToken}`,
        "Content-Type": "application/json",
      },
    });
    return readBrokerJson(response);
  }

  return {
    async listAccounts(accessToken) {
      const body = await call("/trading/v1/options/accounts", accessToken, "GET");
      const data = isRecord(body) ? body.data : undefined;
      return Array.isArray(data) ? data.filter(isBrokerAccount) : [];
    },

    async requestOtpUrl(accountId, accessToken) {
      // The id is the broker's, but it still goes into a path: encode it so it names one account only.
      const body = await call(`/trading/v1/options/accounts/${encodeURIComponent(accountId)}/otp`, accessToken, "POST");
      const url = isRecord(body) && isRecord(body.data) ? body.data.url : undefined;
      if (typeof url !== "string" || url === "") throw new Error("Deriv did not return a connection address");
      return url;
    },

    async refreshTokens(refreshToken) {
      const body = new URLSearchParams([
        ["grant_type", "refresh_token"],
        ["client_id", clientId],
        ["refresh_token", refreshToken],
      ]);
      const response = await fetch(tokenUrl, {
        method: "POST",
        headers: { "Content-Type": "application/x-www-form-urlencoded" },
        body: body.toString(),
      });
      const answer = await readBrokerJson(response);
      return isRecord(answer) ? answer : {};
    },
  };
}

export const httpBrokerRest: BrokerRest = createBrokerRest({
  restBase: DERIV_REST_URL,
  tokenUrl: DERIV_OAUTH_TOKEN_URL,
  clientId: DERIV_CLIENT_ID,
});
