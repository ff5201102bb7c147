// The UI's side of the host's secure store, where broker token sets and identities live.

import { invokeHost } from "../platform/host";

export interface TokenVault {
  saveSecret(key: string, value: string): Promise<string>;
  loadSecret(key: string): Promise<string | null>;
  deleteSecret(key: string): Promise<void>;
}

function backendOf(answer: unknown): string {
  const backend = typeof answer === "object" && answer !== null ? (answer as Record<string, unknown>).backend : undefined;
  return typeof backend === "string" ? backend : "unknown";
}

export async function saveSecret(key: string, value: string): Promise<string> {
  const backend = backendOf(await invokeHost("secure_store_set", { key, value }));
  console.debug(`[Varnel] deriv token saved [${backend}]`);
  return backend;
}

export async function loadSecret(key: string): Promise<string | null> {
  const answer = await invokeHost("secure_store_get", { key });
  const value = typeof answer === "object" && answer !== null ? (answer as Record<string, unknown>).value : undefined;
  if (typeof value !== "string") return null;
  console.debug(`[Varnel] deriv token restored [${backendOf(answer)}]`);
  return value;
}

export async function deleteSecret(key: string): Promise<void> {
  await invokeHost("secure_store_delete", { key });
}

export const hostTokenVault: TokenVault = { saveSecret, loadSecret, deleteSecret };

export const tokenSetKey = (userId: string): string => `deriv_token_set:${userId}`;
export const identityKey = (userId: string): string => `deriv_identity:${userId}`;
