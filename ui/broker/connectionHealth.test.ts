import { afterEach, describe, expect, it, vi } from "vitest";
import type { ConnectionHealth, WsStatus } from "./sessionTypes";
import {
  AccountSwitchWatch,
  NO_INTERNET_MESSAGE,
  SERVERS_UNREACHABLE_MESSAGE,
  connectionStateOf,
  heartbeat,
  noticeActions,
  type NoticeInput,
} from "./connectionHealth";

afterEach(() => vi.useRealTimers());

describe("connectionStateOf", () => {
  it.each<[WsStatus, boolean, boolean, ConnectionHealth]>([
    ["connected", true, true, "online"],
    ["connected", true, false, "degraded"],
    ["connected", false, true, "offline"],
    ["connecting", true, true, "offline"],
    ["disconnected", true, false, "offline"],
  ])("socket %s, network %s, heartbeat %s → %s", (ws, online, beat, expected) => {
    expect(connectionStateOf(ws, online, beat)).toBe(expected);
  });
});

describe("noticeActions", () => {
  const base: NoticeInput = {
    state: "online",
    previous: "online",
    browserOnline: true,
    hasSession: true,
    hasEverConnected: true,
    offlineShown: false,
  };

  it("walks a network loss through to one restored notice", () => {
    let offlineShown = false;
    const step = (state: ConnectionHealth, previous: ConnectionHealth, browserOnline: boolean) => {
      const out = noticeActions({ ...base, state, previous, browserOnline, offlineShown });
      offlineShown = out.offlineShown;
      return out.actions;
    };
    expect(step("offline", "online", false)).toEqual([{ kind: "show-offline", message: NO_INTERNET_MESSAGE }]);
    // Network back, socket still reconnecting: same id, new text.
    expect(step("offline", "offline", true)).toEqual([{ kind: "show-offline", message: SERVERS_UNREACHABLE_MESSAGE }]);
    expect(step("online", "offline", true)).toEqual([{ kind: "dismiss-offline" }, { kind: "restored" }]);
    expect(step("online", "online", true)).toEqual([]);
  });

  it.each([
    ["before any connection", { hasEverConnected: false }],
    ["without a session", { hasSession: false }],
  ])("shows nothing when offline %s", (_name, patch) => {
    expect(noticeActions({ ...base, state: "offline", ...patch })).toEqual({ actions: [], offlineShown: false });
  });

  it("an account switch replacing the socket shows neither the offline nor the restored notice", () => {
    const during = noticeActions({ ...base, state: "offline", previous: "online", switching: true });
    expect(during).toEqual({ actions: [], offlineShown: false });
    expect(noticeActions({ ...base, state: "online", previous: "offline", offlineShown: during.offlineShown }).actions).toEqual([
      { kind: "dismiss-offline" },
    ]);
  });

  it("a degraded spell ends without a restored notice", () => {
    expect(noticeActions({ ...base, state: "degraded", previous: "online" }).actions).toEqual([]);
    expect(noticeActions({ ...base, state: "online", previous: "degraded" }).actions).toEqual([{ kind: "dismiss-offline" }]);
  });
});

describe("AccountSwitchWatch", () => {
  type Step = "begin" | "end" | WsStatus;
  // Whether the switch is still under way after each step.
  it.each<[string, Step[], boolean[]]>([
    ["a switch whose new socket opens", ["begin", "connecting", "end", "connected"], [true, true, true, false]],
    ["a switch whose new socket closes", ["begin", "connecting", "disconnected"], [true, true, false]],
    ["a switch that never replaced the socket", ["begin", "end"], [true, false]],
    ["a drop of the old socket before the new one is asked for", ["begin", "disconnected"], [true, false]],
    ["statuses outside a switch", ["connecting", "connected"], [false, false]],
  ])("%s", (_name, steps, expected) => {
    const watch = new AccountSwitchWatch();
    const seen = steps.map((step) => {
      if (step === "begin") watch.begin();
      else if (step === "end") watch.end();
      else watch.onStatus(step);
      return watch.active;
    });
    expect(seen).toEqual(expected);
  });
});

describe("heartbeat", () => {
  it.each<[string, WsStatus, () => Promise<unknown>, boolean | null]>([
    ["an answered ping", "connected", () => Promise.resolve({ ping: "pong" }), true],
    ["a failed ping", "connected", () => Promise.reject(new Error("Connection lost")), false],
    ["an unanswered ping", "connected", () => new Promise(() => {}), false],
    ["a socket that is not connected", "connecting", () => Promise.resolve({}), null],
  ])("%s → %s", async (_name, status, answer, expected) => {
    vi.useFakeTimers();
    const send = vi.fn(answer);
    const result = heartbeat({ status, send });
    await vi.advanceTimersByTimeAsync(5000);
    await expect(result).resolves.toBe(expected);
    if (status === "connected") expect(send).toHaveBeenCalledWith({ ping: 1 });
  });
});
