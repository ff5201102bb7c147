import { act, render, screen, waitFor, within } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import type { AnalyticsCountries, AnalyticsDaily, AnalyticsLive, OnlineUser } from "../vendor/apiTypesAdmin";
import { dailyBarHeights, sessionDuration } from "./analytics";
import { AnalyticsPage, LIVE_POLL_MS } from "./AnalyticsPage";
import type { ConsoleApi } from "./consoleDeps";
import { ConsoleFixture, fakeConsoleApi, ManualTimers } from "./testFixture";

function online(overrides: Partial<OnlineUser> = {}): OnlineUser {
  return {
    user_id: 1,
    name: "Ada Lovelace",
    country_name: "Kenya",
    platform: "windows",
    session_seconds: 3540,
    state: "active",
    ...overrides,
  };
}

const LIVE: AnalyticsLive = {
  active: [online(), online({ user_id: 2, name: "Bo", country_name: null, platform: "", session_seconds: 7500 })],
  idle: [online({ user_id: 3, name: "Cy", state: "idle", session_seconds: 30 })],
};

function renderPage(answers: Partial<ConsoleApi> = {}) {
  const timers = new ManualTimers();
  const api = fakeConsoleApi({
    adminAnalyticsLive: async () => LIVE,
    adminAnalyticsDaily: async (): Promise<AnalyticsDaily> => ({ daily: [] }),
    adminAnalyticsCountries: async (): Promise<AnalyticsCountries> => ({ registered: [], active: [] }),
    ...answers,
  });
  const view = render(
    <ConsoleFixture api={api} timers={timers}>
      <AnalyticsPage />
    </ConsoleFixture>,
  );
  return { api, timers, view };
}

const figure = (id: string) => screen.getByTestId(id).querySelector(".console-figure-value");

describe("session duration and daily bars", () => {
  it.each([
    [0, "0m"],
    [59, "0m"],
    [59 * 60, "59m"],
    [3600, "1h 0m"],
    [2 * 3600 + 5 * 60 + 59, "2h 5m"],
  ])("%i seconds read %s", (seconds, text) => {
    expect(sessionDuration(seconds)).toBe(text);
  });

  it.each([
    ["all zero, at the 2-pixel floor", [0, 0, 0], [2, 2, 2]],
    ["scaled to the largest at 120 pixels", [0, 1, 4, 2], [2, 30, 120, 60]],
  ])("draws bars %s", (_, counts, heights) => {
    expect(dailyBarHeights(counts)).toEqual(heights);
  });
});

describe("analytics page", () => {
  it("shows the online users, active first, with the counts", async () => {
    renderPage();
    const table = await screen.findByRole("table", { name: "Active users" });
    await within(table).findByText("Ada Lovelace");
    expect(figure("figure-active")).toHaveTextContent("2");
    expect(figure("figure-idle")).toHaveTextContent("1");
    const rows = within(table).getAllByRole("row").slice(1);
    expect(
      rows.map((r) =>
        within(r)
          .getAllByRole("cell")
          .map((c) => c.textContent),
      ),
    ).toEqual([
      ["Ada Lovelace", "Kenya", "windows", "59m", "active"],
      ["Bo", "Unknown", "—", "2h 5m", "active"],
      ["Cy", "Kenya", "windows", "0m", "idle"],
    ]);
    expect(within(rows[0]!).getByText("active")).toHaveClass("badge-buy");
    expect(within(rows[2]!).getByText("idle")).toHaveClass("badge-amber");
  });

  it("shows dashes before the first answer and says so when nobody is online", async () => {
    let answer: (live: AnalyticsLive) => void = () => {};
    renderPage({ adminAnalyticsLive: () => new Promise((resolve) => (answer = resolve)) });
    expect(figure("figure-active")).toHaveTextContent("—");
    expect(figure("figure-idle")).toHaveTextContent("—");
    await act(async () => answer({ active: [], idle: [] }));
    expect(screen.getByText("Nobody online right now")).toBeInTheDocument();
    expect(figure("figure-active")).toHaveTextContent("0");
  });

  it("polls every 15 seconds only while open, and keeps the last figures over a failure", async () => {
    const lives: (() => Promise<AnalyticsLive>)[] = [async () => LIVE, async () => Promise.reject(new Error("down"))];
    const { api, timers, view } = renderPage({ adminAnalyticsLive: () => (lives.shift() ?? (async () => LIVE))() });
    await screen.findByText("Ada Lovelace");
    expect(LIVE_POLL_MS).toBe(15_000);
    expect(timers.count).toBe(1);
    await act(async () => timers.fire());
    expect(await screen.findByRole("alert")).toHaveTextContent("Could not load live activity.");
    expect(screen.getByText("Ada Lovelace")).toBeInTheDocument();
    expect(figure("figure-active")).toHaveTextContent("2");
    await act(async () => timers.fire());
    await waitFor(() => expect(screen.queryByRole("alert")).toBeNull());
    expect(api.adminAnalyticsLive).toHaveBeenCalledTimes(3);
    view.unmount();
    expect(timers.count).toBe(0);
  });

  it("shows only the newest live answer when polls overlap", async () => {
    const answers: ((live: AnalyticsLive) => void)[] = [];
    const { timers } = renderPage({ adminAnalyticsLive: () => new Promise((resolve) => answers.push(resolve)) });
    await act(async () => timers.fire());
    await act(async () => answers[1]!({ active: [online({ name: "Newest" })], idle: [] }));
    await act(async () => answers[0]!({ active: [online({ name: "Stale" })], idle: [] }));
    expect(screen.getByText("Newest")).toBeInTheDocument();
    expect(screen.queryByText("Stale")).toBeNull();
  });

  it("draws one bar per day with its tooltip, and the country bars against the largest count", async () => {
    renderPage({
      adminAnalyticsDaily: async () => ({
        daily: [
          { day: "2026-12-14", unique_users: 0 },
          { day: "2026-12-15", unique_users: 3 },
          { day: "2026-12-16", unique_users: 6 },
        ],
      }),
      adminAnalyticsCountries: async () => ({
        registered: [
          { country: "Kenya", count: 8 },
          { country: "Unknown", count: 2 },
        ],
        active: [],
      }),
    });
    const bars = await screen.findAllByTestId("daily-bar");
    expect(bars.map((b) => [b.getAttribute("title"), b.style.height])).toEqual([
      ["2026-12-14: 0", "2px"],
      ["2026-12-15: 3", "60px"],
      ["2026-12-16: 6", "120px"],
    ]);
    const registered = screen.getByRole("group", { name: "Registered" });
    expect(
      within(registered)
        .getAllByTestId("country-bar")
        .map((b) => b.style.width),
    ).toEqual(["100%", "25%"]);
    expect(within(registered).getByText("Unknown").parentElement).toHaveTextContent("Unknown2");
    expect(within(screen.getByRole("group", { name: "Active right now" })).getByText("No data yet")).toBeInTheDocument();
  });

  it("keeps the daily and country cards loading, without a message, when their loads fail", async () => {
    renderPage({
      adminAnalyticsDaily: async () => Promise.reject(new Error("down")),
      adminAnalyticsCountries: async () => Promise.reject(new Error("down")),
    });
    await screen.findByText("Ada Lovelace");
    const daily = screen.getByRole("heading", { name: "Daily unique users (last 30 days)" }).parentElement!;
    const countries = screen.getByRole("heading", { name: "Users by country" }).parentElement!;
    expect(within(daily).getByText("Loading…")).toBeInTheDocument();
    expect(within(countries).getByText("Loading…")).toBeInTheDocument();
    expect(screen.queryByRole("alert")).toBeNull();
  });
});
