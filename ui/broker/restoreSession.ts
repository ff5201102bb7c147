// Storage keys of the broker session on this device and the move of older key forms to the
// per-user secure-store keys, run at the start of every restore.

import { identityKey, tokenSetKey, type TokenVault } from "./tokenVault";

export const TOKEN_OWNER_KEY = "varnel_deriv_token_owner";
export const SECURE_MIGRATED_KEY = "varnel_deriv_secure_migrated";
export const peruserMigratedKey = (userId: string): string => `varnel_deriv_peruser_migrated_${userId}`;
export const LEGACY_LOCAL_TOKEN_KEY = "varnel_token";
export const LEGACY_LOCAL_IDENTITY_KEY = "varnel_deriv_identity";
export const UNSCOPED_TOKEN_KEY = "deriv_token_set";
export const UNSCOPED_IDENTITY_KEY = "deriv_identity";

/**
 * Any failure leaves its flag unset, so the next restore tries again. The two steps are
 * independent: keys already in the secure store move to the user even when the oldest keys could
 * not be moved this time.
 */
export async function migrateLegacyStorage(userId: string, vault: TokenVault, storage: Storage): Promise<void> {
  try {
    if (storage.getItem(SECURE_MIGRATED_KEY) !== "1") {
      const token = storage.getItem(LEGACY_LOCAL_TOKEN_KEY);
      const identity = storage.getItem(LEGACY_LOCAL_IDENTITY_KEY);
      if (token !== null) await vault.saveSecret(UNSCOPED_TOKEN_KEY, token);
      if (identity !== null) await vault.saveSecret(UNSCOPED_IDENTITY_KEY, identity);
      storage.removeItem(LEGACY_LOCAL_TOKEN_KEY);
      storage.removeItem(LEGACY_LOCAL_IDENTITY_KEY);
      storage.setItem(SECURE_MIGRATED_KEY, "1");
    }
  } catch {
    // Retried at the next restore; the second step still runs.
  }
  try {
    if (storage.getItem(peruserMigratedKey(userId)) === "1") return;
    const moves: [string, string][] = [
      [UNSCOPED_TOKEN_KEY, tokenSetKey(userId)],
      [UNSCOPED_IDENTITY_KEY, identityKey(userId)],
    ];
    for (const [from, to] of moves) {
      const value = await vault.loadSecret(from);
      if (value === null) continue;
      await vault.saveSecret(to, value);
      await vault.deleteSecret(from);
    }
    storage.setItem(peruserMigratedKey(userId), "1");
  } catch {
    // Retried at the next restore.
  }
}
