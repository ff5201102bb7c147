import { waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { hostDoubleInitScript } from "../e2e/hostDouble";
import { HOST_UNAVAILABLE } from "../platform/host";
import { jsonResponse } from "./apiFakeFetch";
import { installFakeServer, type FakeServer } from "./accountFakeServer";
import { GOODBYE_WAIT_MS, registerCloseHandler, resumeBeats, sendBeat } from "./goodbye";
import { setJwt } from "./jwt";
import { serverApi } from "./serverApi";

interface DoubleHandle {
  requestClose(): void;
  windowDestroyed(): boolean;
}
type TestWindow = Window & { __VARNEL_HOST_DOUBLE__?: DoubleHandle };

function installDouble(): DoubleHandle {
  new Function(hostDoubleInitScript().content)();
  const handle = (window as TestWindow).__VARNEL_HOST_DOUBLE__;
  if (!handle) throw new Error("host double not installed");
  return handle;
}

const serverApiBeat = () => serverApi.presenceBeat("dev-1", "active", null);

let server: FakeServer;
let release: (() => void) | undefined;
beforeEach(() => {
  server = installFakeServer();
});
afterEach(() => {
  release?.();
  release = undefined;
  resumeBeats();
  const w = window as TestWindow;
  delete w.__VARNEL_HOST__;
  delete w.__VARNEL_OS__;
  delete w.__VARNEL_HOST_DOUBLE__;
  sessionStorage.clear();
  localStorage.clear();
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe("close handler", () => {
  it("sends the goodbye with keepalive, then destroys the window", async () => {
    const host = installDouble();
    setJwt("jwt-user");
    let destroyedWhenSent: boolean | undefined;
    server.on("POST /presence/bye", () => {
      destroyedWhenSent = host.windowDestroyed();
      return jsonResponse({ ok: true });
    });
    release = await registerCloseHandler();
    host.requestClose();
    await waitFor(() => expect(host.windowDestroyed()).toBe(true));
    const byes = server.calls("POST /presence/bye");
    expect(byes).toHaveLength(1);
    expect(byes[0]?.keepalive).toBe(true);
    expect(byes[0]?.headers.Authorization).toBe("Bearer jwt-user");
    expect((byes[0]?.json as { fingerprint: string }).fingerprint).toHaveLength(36);
    expect(destroyedWhenSent).toBe(false);
  });

  it.each([
    ["the server refuses", () => jsonResponse({ error: { code: "server_error", message: "down" } }, 500)],
    ["the network fails", () => Promise.reject(new TypeError("Failed to fetch"))],
  ])("still destroys the window when %s", async (_name, answer: () => Response | Promise<Response>) => {
    const host = installDouble();
    setJwt("jwt-user");
    server.on("POST /presence/bye", answer);
    release = await registerCloseHandler();
    host.requestClose();
    await waitFor(() => expect(host.windowDestroyed()).toBe(true));
    expect(server.calls("POST /presence/bye")).toHaveLength(1);
  });

  it("waits a bounded time for a goodbye that is never answered", async () => {
    vi.useFakeTimers();
    const host = installDouble();
    setJwt("jwt-user");
    server.on("POST /presence/bye", () => new Promise<Response>(() => undefined));
    release = await registerCloseHandler();
    host.requestClose();
    await vi.advanceTimersByTimeAsync(GOODBYE_WAIT_MS - 1);
    expect(host.windowDestroyed()).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    await vi.runOnlyPendingTimersAsync(); // the host double answers on the next turn
    expect(host.windowDestroyed()).toBe(true);
  });

  it("closes without a goodbye when nobody is signed in", async () => {
    const host = installDouble();
    release = await registerCloseHandler();
    host.requestClose();
    await waitFor(() => expect(host.windowDestroyed()).toBe(true));
    expect(server.calls("POST /presence/bye")).toHaveLength(0);
  });

  it("sends nothing when the page only unloads, as on a reload", async () => {
    const host = installDouble();
    setJwt("jwt-user");
    release = await registerCloseHandler();
    for (const name of ["beforeunload", "pagehide", "unload"]) window.dispatchEvent(new Event(name));
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(server.calls("POST /presence/bye")).toHaveLength(0);
    expect(host.windowDestroyed()).toBe(false);
  });

  it("sends the goodbye only after a beat still travelling is answered, and no beat after it", async () => {
    const host = installDouble();
    setJwt("jwt-user");
    const order: string[] = [];
    let answerBeat: (() => void) | undefined;
    server.on("POST /presence/beat", () => {
      order.push("beat");
      return new Promise<Response>((resolve) => {
        answerBeat = () => resolve(jsonResponse({ ok: true }));
      });
    });
    server.on("POST /presence/bye", () => {
      order.push("bye");
      return jsonResponse({ ok: true });
    });
    sendBeat(() => serverApiBeat());
    await waitFor(() => expect(answerBeat).toBeDefined());
    release = await registerCloseHandler();
    host.requestClose();
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(order).toEqual(["beat"]);
    sendBeat(() => serverApiBeat()); // a timer firing while the window closes
    answerBeat?.();
    await waitFor(() => expect(host.windowDestroyed()).toBe(true));
    expect(order).toEqual(["beat", "bye"]);
  });

  it("cannot be registered without the host", async () => {
    await expect(registerCloseHandler()).rejects.toBe(HOST_UNAVAILABLE);
  });
});
