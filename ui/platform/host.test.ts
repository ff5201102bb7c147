import { afterEach, describe, expect, it, vi } from "vitest";
import { hostDoubleInitScript, type HostDoubleOptions, type OpenedUrl } from "../e2e/hostDouble";
import {
  destroyHostWindow,
  getCurrentDeepLinks,
  HOST_UNAVAILABLE,
  hostOsFacts,
  invokeHost,
  listenHostEvent,
  onDeepLinkOpened,
  openExternal,
  unknownCommandError,
} from "./host";

// host.ts runs here against the host double, the same seam the browser tests use; the desktop
// tests run it against the real host.
interface DoubleHandle {
  emitDeepLink(url: string): void;
  opened(): OpenedUrl[];
  store(): Record<string, string>;
  windowDestroyed(): boolean;
}

type TestWindow = Window & { __VARNEL_HOST_DOUBLE__?: DoubleHandle };

function installDouble(options: HostDoubleOptions = {}): DoubleHandle {
  new Function(hostDoubleInitScript(options).content)();
  const handle = (window as TestWindow).__VARNEL_HOST_DOUBLE__;
  if (!handle) throw new Error("host double not installed");
  return handle;
}

afterEach(() => {
  const w = window as TestWindow;
  delete w.__VARNEL_HOST__;
  delete w.__VARNEL_OS__;
  delete w.__VARNEL_HOST_DOUBLE__;
  vi.restoreAllMocks();
});

describe("without the host", () => {
  it("rejects commands and service calls with a text, and opens links in a new window", async () => {
    await expect(invokeHost("secure_store_get", { key: "k" })).rejects.toBe(HOST_UNAVAILABLE);
    await expect(getCurrentDeepLinks()).rejects.toBe(HOST_UNAVAILABLE);
    await expect(listenHostEvent("deep-link-opened", () => undefined)).rejects.toBe(HOST_UNAVAILABLE);
    const open = vi.spyOn(window, "open").mockReturnValue(null);
    await expect(openExternal("https://t.me/varnel_community")).resolves.toBeUndefined();
    expect(open).toHaveBeenCalledWith("https://t.me/varnel_community", "_blank");
    expect(hostOsFacts()).toBeNull();
  });
});

describe("invokeHost", () => {
  it("round-trips the secure-store commands", async () => {
    installDouble({ backend: "file" });
    await expect(invokeHost("secure_store_get", { key: "deriv_token_set:1" })).resolves.toEqual({ backend: "none", value: null });
    await expect(invokeHost("secure_store_set", { key: "deriv_token_set:1", value: "t" })).resolves.toEqual({ backend: "file" });
    await expect(invokeHost("secure_store_get", { key: "deriv_token_set:1" })).resolves.toEqual({ backend: "file", value: "t" });
    await expect(invokeHost("secure_store_delete", { key: "deriv_token_set:1" })).resolves.toBeNull();
    await expect(invokeHost("secure_store_get", { key: "deriv_token_set:1" })).resolves.toEqual({ backend: "none", value: null });
  });

  it.each([
    ["unknown command", "secure_store_list", {}],
    ["missing argument", "secure_store_set", { key: "k" }],
    ["mistyped argument", "secure_store_get", { key: 7 }],
    ["file path", "open_external_url", { url: "/etc/passwd" }],
    ["file URL", "oauth_open_browser", { url: "file:///etc/passwd" }],
    ["UNC path", "open_external_url", { url: "\\\\server\\share" }],
    ["script URL", "open_external_url", { url: "javascript:alert(1)" }],
    ["relative address", "open_external_url", { url: "help.html" }],
    ["save without content", "save_file", { suggested_name: "a.csv" }],
    ["save with a mistyped type", "save_file", { suggested_name: "a.csv", content: "x", mime_type: 1 }],
  ])("rejects a %s with the host's error text", async (_name, command, args) => {
    const double = installDouble();
    const failure: unknown = await invokeHost(command, args).then(
      () => "resolved",
      (e: unknown) => e,
    );
    expect(typeof failure).toBe("string");
    expect(failure).not.toBe("resolved");
    expect(double.opened()).toEqual([]);
  });
});

describe("deep links", () => {
  it("reads the link that started the program, or null", async () => {
    installDouble({ deepLinks: ["varnel://deriv-callback?code=c&state=s"] });
    await expect(getCurrentDeepLinks()).resolves.toEqual(["varnel://deriv-callback?code=c&state=s"]);
    delete (window as TestWindow).__VARNEL_HOST__;
    sessionStorage.clear();
    installDouble();
    await expect(getCurrentDeepLinks()).resolves.toBeNull();
  });

  it("passes each opened link's URL list to the handler until it is removed", async () => {
    const double = installDouble();
    const seen: string[][] = [];
    const events: unknown[] = [];
    const stop = await onDeepLinkOpened((urls) => seen.push(urls));
    const stopRaw = await listenHostEvent("deep-link-opened", (e) => events.push(e.payload));
    double.emitDeepLink("varnel://deriv-callback?code=1");
    stop();
    double.emitDeepLink("varnel://deriv-callback?code=2");
    stopRaw();
    expect(seen).toEqual([["varnel://deriv-callback?code=1"]]);
    expect(events).toEqual([["varnel://deriv-callback?code=1"], ["varnel://deriv-callback?code=2"]]);
    await expect(getCurrentDeepLinks()).resolves.toEqual(["varnel://deriv-callback?code=2"]);
  });
});

describe("openExternal", () => {
  it("opens through the host and does not open a window", async () => {
    const double = installDouble();
    const open = vi.spyOn(window, "open").mockReturnValue(null);
    await openExternal("https://t.me/varnel_community");
    expect(double.opened()).toEqual([{ command: "open_external_url", url: "https://t.me/varnel_community" }]);
    expect(open).not.toHaveBeenCalled();
  });

  it.each([
    ["a refused address", {}, "file:///etc/passwd"],
    ["a script address", {}, "javascript:alert(1)"],
    ["a failing host", { openFails: true }, "https://t.me/varnel_community"],
  ])("opens nothing in the page for %s and never rejects", async (_name, options: HostDoubleOptions, url) => {
    const double = installDouble(options);
    const open = vi.spyOn(window, "open").mockReturnValue(null);
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    await expect(openExternal(url)).resolves.toBeUndefined();
    expect(open).not.toHaveBeenCalled();
    expect(double.opened()).toEqual([]);
    expect(warn).toHaveBeenCalledTimes(1);
  });

  it("falls back to a new window when the host has no such command, and never rejects", async () => {
    const invoke = vi.fn(async () => Promise.reject(unknownCommandError("open_external_url")));
    window.__VARNEL_HOST__ = { invoke, service: vi.fn(), listen: vi.fn() };
    const open = vi.spyOn(window, "open").mockImplementation(() => {
      throw new Error("blocked");
    });
    await expect(openExternal("https://t.me/varnel_community")).resolves.toBeUndefined();
    expect(invoke).toHaveBeenCalledWith("open_external_url", { url: "https://t.me/varnel_community" });
    expect(open).toHaveBeenCalledWith("https://t.me/varnel_community", "_blank");
  });

  it("names a missing command the way the host's dispatcher does", async () => {
    installDouble();
    await expect(invokeHost("open_external_link", {})).rejects.toBe(unknownCommandError("open_external_link"));
  });
});

describe("window and OS facts", () => {
  it("reads the injected OS record and may destroy its own window", async () => {
    const double = installDouble();
    expect(hostOsFacts()?.platform).toBe("linux");
    await destroyHostWindow();
    expect(double.windowDestroyed()).toBe(true);
  });
});
