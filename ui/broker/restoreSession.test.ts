import { describe, expect, it } from "vitest";
import { SECURE_MIGRATED_KEY, migrateLegacyStorage, peruserMigratedKey } from "./restoreSession";
import type { TokenVault } from "./tokenVault";

/** A secure store whose writes to the named keys fail. */
function vault(initial: Record<string, string>, failingWrites: string[] = []): TokenVault & { data: Map<string, string> } {
  const data = new Map(Object.entries(initial));
  return {
    data,
    async saveSecret(key, value) {
      if (failingWrites.includes(key)) throw "secure store unavailable";
      data.set(key, value);
      return "keychain";
    },
    async loadSecret(key) {
      return data.get(key) ?? null;
    },
    async deleteSecret(key) {
      data.delete(key);
    },
  };
}

describe("migrateLegacyStorage", () => {
  it("moves the oldest local keys into the secure store and on to the user", async () => {
    localStorage.setItem("varnel_token", '{"access_token":"old"}');
    localStorage.setItem("varnel_deriv_identity", "OldApp");
    const v = vault({});
    await migrateLegacyStorage("7", v, localStorage);
    expect(Object.fromEntries(v.data)).toEqual({ "deriv_token_set:7": '{"access_token":"old"}', "deriv_identity:7": "OldApp" });
    expect(localStorage.getItem("varnel_token")).toBeNull();
    expect(localStorage.getItem(SECURE_MIGRATED_KEY)).toBe("1");
    expect(localStorage.getItem(peruserMigratedKey("7"))).toBe("1");
  });

  it("still moves the unscoped secure keys to the user when the first step fails", async () => {
    localStorage.setItem("varnel_token", '{"access_token":"oldest"}');
    const v = vault({ deriv_token_set: '{"access_token":"unscoped"}', deriv_identity: "App" }, ["deriv_token_set"]);
    await migrateLegacyStorage("7", v, localStorage);
    expect(v.data.get("deriv_token_set:7")).toBe('{"access_token":"unscoped"}');
    expect(v.data.get("deriv_identity:7")).toBe("App");
    expect(localStorage.getItem(peruserMigratedKey("7"))).toBe("1");
    // The first step is retried at the next restore: its key and flag stay as they were.
    expect(localStorage.getItem("varnel_token")).toBe('{"access_token":"oldest"}');
    expect(localStorage.getItem(SECURE_MIGRATED_KEY)).toBeNull();
  });

  it("leaves the per-user flag unset when a move fails", async () => {
    localStorage.setItem(SECURE_MIGRATED_KEY, "1");
    const v = vault({ deriv_token_set: "t" }, ["deriv_token_set:7"]);
    await migrateLegacyStorage("7", v, localStorage);
    expect(v.data.get("deriv_token_set")).toBe("t");
    expect(localStorage.getItem(peruserMigratedKey("7"))).toBeNull();
  });
});
