import { afterEach, describe, expect, it, vi } from "vitest";
import { hostDoubleInitScript } from "../e2e/hostDouble";
import { registerGuardedClose, type CloseGuardDeps } from "./closeGuard";
import { setCloseQuestion } from "./closeQuestion";

/** The host as the guard sees it: one close-requested handler, and what the page told it. */
function fakeHost(ask: CloseGuardDeps["ask"]) {
  let handler: () => void = () => {};
  const told: string[] = [];
  const deps: CloseGuardDeps = {
    listen: async (_event, h) => {
      handler = h;
      return () => {};
    },
    hold: async () => void told.push("hold"),
    close: async () => void told.push("close"),
    ask,
  };
  return { deps, told, request: () => handler() };
}

function deferredAnswer() {
  let answer: (close: boolean) => void = () => {};
  const promise = new Promise<boolean>((resolve) => (answer = resolve));
  return { promise, answer };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("the guarded close", () => {
  it("closes at once when there is nothing to ask about", async () => {
    const host = fakeHost(() => null);
    await registerGuardedClose(host.deps);
    host.request();
    await settle();
    expect(host.told).toEqual(["close"]);
  });

  it("keeps the window while the user is asked, and closes only on their word", async () => {
    const first = deferredAnswer();
    const second = deferredAnswer();
    const ask = vi.fn<CloseGuardDeps["ask"]>().mockReturnValueOnce(first.promise).mockReturnValueOnce(second.promise);
    const host = fakeHost(ask);
    await registerGuardedClose(host.deps);

    host.request();
    await settle();
    expect(host.told).toEqual(["hold"]);
    // Another request while the question is up holds the window again and asks nothing new.
    host.request();
    await settle();
    expect(host.told).toEqual(["hold", "hold"]);
    expect(ask).toHaveBeenCalledTimes(1);

    first.answer(false);
    await settle();
    expect(host.told).toEqual(["hold", "hold"]);

    host.request();
    second.answer(true);
    await settle();
    expect(ask).toHaveBeenCalledTimes(2);
    expect(host.told).toEqual(["hold", "hold", "hold", "close"]);
  });
});

describe("the guarded close with the host double", () => {
  type TestWindow = Window & { __VARNEL_HOST_DOUBLE__?: { requestClose(): void; windowDestroyed(): boolean } };
  afterEach(() => {
    const w = window as TestWindow;
    delete w.__VARNEL_HOST__;
    delete w.__VARNEL_OS__;
    delete w.__VARNEL_HOST_DOUBLE__;
    sessionStorage.clear();
    vi.useRealTimers();
  });

  it("is not destroyed by the host's grace while the question waits", async () => {
    vi.useFakeTimers();
    new Function(hostDoubleInitScript().content)();
    const host = (window as TestWindow).__VARNEL_HOST_DOUBLE__;
    const question = deferredAnswer();
    const release = setCloseQuestion(() => question.promise);
    await registerGuardedClose();
    host?.requestClose();
    await vi.advanceTimersByTimeAsync(10_000);
    expect(host?.windowDestroyed()).toBe(false);
    question.answer(true);
    await vi.advanceTimersByTimeAsync(2_000);
    expect(host?.windowDestroyed()).toBe(true);
    release();
  });

  it("a page that holds nothing is destroyed by the host once its grace runs out", async () => {
    vi.useFakeTimers();
    new Function(hostDoubleInitScript().content)();
    const w = window as TestWindow;
    // A page whose handler never answers.
    w.__VARNEL_HOST__?.listen("close-requested", () => {});
    w.__VARNEL_HOST_DOUBLE__?.requestClose();
    await vi.advanceTimersByTimeAsync(2_999);
    expect(w.__VARNEL_HOST_DOUBLE__?.windowDestroyed()).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(w.__VARNEL_HOST_DOUBLE__?.windowDestroyed()).toBe(true);
  });
});
