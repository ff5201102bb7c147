import { act, renderHook } from "@testing-library/react";
import { useShellStateModel } from "./shellState";

describe("toasts", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("replaces a toast with the same id and moves the newer one to the end", () => {
    const { result } = renderHook(() => useShellStateModel());
    act(() => {
      result.current.toast("first", "info", { id: "same" });
      result.current.toast("other", "good");
      result.current.toast("second", "bad", { id: "same" });
    });
    expect(result.current.toasts.map((t) => [t.id, t.msg, t.kind])).toEqual([
      [expect.any(Number), "other", "good"],
      ["same", "second", "bad"],
    ]);
  });

  it("expires after 4200 ms, and a replacement gets a fresh lifetime", () => {
    const { result } = renderHook(() => useShellStateModel());
    let id: string | number = 0;
    act(() => {
      id = result.current.toast("hello");
      result.current.toast("a", "info", { id: "x" });
    });
    expect(typeof id).toBe("number");
    act(() => {
      vi.advanceTimersByTime(3000);
    });
    act(() => {
      result.current.toast("a again", "info", { id: "x" });
    });
    act(() => {
      vi.advanceTimersByTime(1199);
    });
    expect(result.current.toasts.map((t) => t.msg)).toEqual(["hello", "a again"]);
    act(() => {
      vi.advanceTimersByTime(1);
    });
    expect(result.current.toasts.map((t) => t.msg)).toEqual(["a again"]);
    act(() => {
      vi.advanceTimersByTime(3000);
    });
    expect(result.current.toasts).toEqual([]);
  });

  it("keeps a persistent toast until dismissed by id", () => {
    const { result } = renderHook(() => useShellStateModel());
    act(() => {
      result.current.toast("offline", "bad", { id: "conn-offline", persistent: true, sound: true });
    });
    act(() => {
      vi.advanceTimersByTime(60_000);
    });
    expect(result.current.toasts).toEqual([{ id: "conn-offline", msg: "offline", kind: "bad", sound: true }]);
    act(() => result.current.dismissToast("conn-offline"));
    expect(result.current.toasts).toEqual([]);
  });

  it("a persistent replacement is not removed by its predecessor's timer", () => {
    const { result } = renderHook(() => useShellStateModel());
    act(() => {
      result.current.toast("short-lived", "info", { id: "k" });
      result.current.toast("sticky", "info", { id: "k", persistent: true });
    });
    act(() => {
      vi.advanceTimersByTime(10_000);
    });
    expect(result.current.toasts.map((t) => t.msg)).toEqual(["sticky"]);
  });
});

describe("persisted preferences", () => {
  it("starts from storage and writes every change", () => {
    localStorage.setItem("varnel_theme", "light");
    localStorage.setItem("varnel_advanced_mode", "1");
    const { result } = renderHook(() => useShellStateModel());
    expect(result.current.theme).toBe("light");
    expect(result.current.advancedMode).toBe(true);
    expect(document.documentElement.getAttribute("data-theme")).toBe("light");

    act(() => {
      result.current.setTheme("dark");
      result.current.setAdvancedMode(false);
    });
    expect(localStorage.getItem("varnel_theme")).toBe("dark");
    expect(localStorage.getItem("varnel_advanced_mode")).toBe("0");
    expect(document.documentElement.getAttribute("data-theme")).toBe("dark");
  });

  it("defaults to dark, basic mode and the dashboard", () => {
    const { result } = renderHook(() => useShellStateModel());
    expect(result.current).toMatchObject({
      theme: "dark",
      advancedMode: false,
      nav: "dashboard",
      pendingSymbol: null,
      anyLiveSession: false,
    });
  });
});
