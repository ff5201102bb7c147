import { act, renderHook, waitFor } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import type { PagedAnswer } from "../vendor/apiTypesAdmin";
import { usePagedList } from "./usePagedList";

interface Rows extends PagedAnswer {
  rows: string[];
}

/** Loads that the test answers in any order. */
function pendingLoads() {
  const calls: { search: string; page: number; answer: (rows: string[], total?: number) => void; fail: () => void }[] = [];
  const load = (search: string, page: number) =>
    new Promise<Rows | null>((resolve, reject) => {
      calls.push({
        search,
        page,
        answer: (rows, total = rows.length) => resolve({ rows, total, per_page: 25, page }),
        fail: () => reject(new Error("down")),
      });
    });
  return { calls, load };
}

describe("paged list", () => {
  it("shows the answer to the newest search even when an older one arrives last", async () => {
    const { calls, load } = pendingLoads();
    const { result } = renderHook(() => usePagedList(load, "Could not load users."));
    act(() => result.current.setSearch("a"));
    act(() => result.current.setSearch("ad"));
    await waitFor(() => expect(calls).toHaveLength(3));
    await act(async () => calls[2]!.answer(["ada"]));
    await act(async () => calls[1]!.answer(["adam", "ada", "brad"]));
    await act(async () => calls[0]!.answer(["everyone"]));
    expect(result.current.answer?.rows).toEqual(["ada"]);
  });

  it("returns to page 1 on a new search and counts the pages", async () => {
    const { calls, load } = pendingLoads();
    const { result } = renderHook(() => usePagedList(load, "x"));
    await act(async () => calls[0]!.answer(["r"], 61));
    expect(result.current.pages).toBe(3);
    act(() => result.current.setPage(3));
    await waitFor(() => expect(calls.at(-1)?.page).toBe(3));
    act(() => result.current.setSearch("bo"));
    await waitFor(() => expect(calls.at(-1)).toMatchObject({ search: "bo", page: 1 }));
  });

  it("shows the page's failure text and keeps the last rows", async () => {
    const { calls, load } = pendingLoads();
    const { result } = renderHook(() => usePagedList(load, "Could not load users."));
    await act(async () => calls[0]!.answer(["ada"]));
    act(() => result.current.reload());
    await waitFor(() => expect(calls).toHaveLength(2));
    await act(async () => calls[1]!.fail());
    expect(result.current.error).toBe("Could not load users.");
    expect(result.current.answer?.rows).toEqual(["ada"]);
  });
});
