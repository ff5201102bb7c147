import { act, render, screen } from "@testing-library/react";
import type { PublicStats } from "../vendor/apiTypes";
import { CommunityStats, STATS_POLL_MS } from "./CommunityStats";
import { DashboardFixture, fakeDeps } from "./testFixture";

/** Requests answered by hand, in any order. */
function pendingAnswers() {
  const waiting: { resolve: (s: PublicStats) => void; reject: (e: Error) => void }[] = [];
  const statsPublic = vi.fn(
    () =>
      new Promise<PublicStats>((resolve, reject) => {
        waiting.push({ resolve, reject });
      }),
  );
  return { statsPublic, waiting };
}

function counts(active: number, total: number): PublicStats {
  return { active_users: active, total_users: total, dashboard_video_url: "" };
}

function renderStats(statsPublic: () => Promise<PublicStats | null>) {
  return render(
    <DashboardFixture deps={fakeDeps({ statsPublic })}>
      <CommunityStats />
    </DashboardFixture>,
  );
}

const active = () => screen.getByTestId("stat-active");
const total = () => screen.getByTestId("stat-total");

describe("community counters", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("shows … until the first answer, then the counters, and asks again every minute", async () => {
    const { statsPublic, waiting } = pendingAnswers();
    renderStats(statsPublic);
    expect(active()).toHaveTextContent("…");
    expect(total()).toHaveTextContent("…");
    await act(async () => waiting[0]?.resolve(counts(3, 1250)));
    expect(active()).toHaveTextContent("3");
    expect(total()).toHaveTextContent("1,250");
    await act(async () => vi.advanceTimersByTime(STATS_POLL_MS));
    expect(statsPublic).toHaveBeenCalledTimes(2);
  });

  it("keeps the figures shown when a poll fails", async () => {
    const { statsPublic, waiting } = pendingAnswers();
    renderStats(statsPublic);
    await act(async () => waiting[0]?.resolve(counts(3, 40)));
    await act(async () => vi.advanceTimersByTime(STATS_POLL_MS));
    await act(async () => waiting[1]?.reject(new Error("offline")));
    expect(active()).toHaveTextContent("3");
  });

  it("drops an answer overtaken by a newer one", async () => {
    const { statsPublic, waiting } = pendingAnswers();
    renderStats(statsPublic);
    await act(async () => vi.advanceTimersByTime(STATS_POLL_MS));
    await act(async () => waiting[1]?.resolve(counts(9, 41)));
    await act(async () => waiting[0]?.resolve(counts(2, 40)));
    expect(active()).toHaveTextContent("9");
    expect(total()).toHaveTextContent("41");
  });

  it("stops asking when it goes away", async () => {
    const { statsPublic } = pendingAnswers();
    const view = renderStats(statsPublic);
    view.unmount();
    await act(async () => vi.advanceTimersByTime(3 * STATS_POLL_MS));
    expect(statsPublic).toHaveBeenCalledTimes(1);
  });
});
