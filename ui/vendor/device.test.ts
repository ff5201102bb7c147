import { afterEach, describe, expect, it } from "vitest";
import { getDeviceId, osPlatform, osPlatformOrUnknown } from "./device";

const host = globalThis as { __VARNEL_OS__?: unknown };

afterEach(() => {
  delete host.__VARNEL_OS__;
});

describe("getDeviceId", () => {
  it("creates a version-4 UUID once and returns it from storage afterwards", () => {
    const first = getDeviceId();
    expect(first).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(localStorage.getItem("varnel_device_id")).toBe(first);
    expect(getDeviceId()).toBe(first);
  });

  it("keeps an id stored by an earlier run", () => {
    const earlier = "0b7e4f2a-1c3d-4e5f-8a9b-0c1d2e3f4a5b";
    localStorage.setItem("varnel_device_id", earlier);
    expect(getDeviceId()).toBe(earlier);
  });

  it("replaces a damaged stored value with a fresh id", () => {
    localStorage.setItem("varnel_device_id", "not-a-uuid");
    const id = getDeviceId();
    expect(id).toHaveLength(36);
    expect(localStorage.getItem("varnel_device_id")).toBe(id);
  });
});

describe("osPlatform", () => {
  it("reads the platform of the host's OS facts record", () => {
    host.__VARNEL_OS__ = { platform: "linux", osType: "Linux", arch: "x86_64" };
    expect(osPlatform()).toBe("linux");
    expect(osPlatformOrUnknown()).toBe("linux");
  });

  it.each([
    ["no record", undefined],
    ["a null record", null],
    ["a record without a platform", { arch: "x86_64" }],
    ["a platform that is not text", { platform: 7 }],
    ["an empty platform", { platform: "" }],
    ["a record that is a string", "windows"],
  ])("throws with %s, and the fallback reads unknown", (_name, record) => {
    if (record !== undefined) host.__VARNEL_OS__ = record;
    expect(() => osPlatform()).toThrow();
    expect(osPlatformOrUnknown()).toBe("unknown");
  });
});
