// Device identity sent with presence and update requests: a persistent random id and the name of
// the operating system as the desktop host reports it.

const DEVICE_ID_KEY = "varnel_device_id";
const UUID_TEXT = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;

/** The device id, created on first use and kept for as long as local storage lasts. */
export function getDeviceId(): string {
  const stored = localStorage.getItem(DEVICE_ID_KEY);
  if (stored !== null && UUID_TEXT.test(stored)) return stored;
  const id = crypto.randomUUID();
  localStorage.setItem(DEVICE_ID_KEY, id);
  return id;
}

/**
 * The platform name from the OS facts record that the host injects before the UI starts. Throws
 * when the record is missing or has no platform, as in a plain browser.
 */
export function osPlatform(): string {
  const facts: unknown = (globalThis as { __VARNEL_OS__?: unknown }).__VARNEL_OS__;
  if (typeof facts === "object" && facts !== null && "platform" in facts) {
    const platform: unknown = facts.platform;
    if (typeof platform === "string" && platform !== "") return platform;
  }
  throw new Error("The host's OS information is not available");
}

/** `osPlatform`, or "unknown" where the host's record is absent. */
export function osPlatformOrUnknown(): string {
  try {
    return osPlatform();
  } catch {
    return "unknown";
  }
}
