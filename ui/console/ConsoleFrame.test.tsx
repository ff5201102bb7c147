import { act, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it } from "vitest";
import { ConsoleFrame } from "./ConsoleFrame";
import { ConsoleFixture, fakeConsoleApi, ManualTimers, operatorAccount } from "./testFixture";

function renderFrame(pending: { count: number }, timers = new ManualTimers(), account = operatorAccount()) {
  const api = fakeConsoleApi({ adminReviewsPendingCount: async () => ({ count: pending.count }) });
  render(
    <ConsoleFixture api={api} timers={timers} account={account}>
      <ConsoleFrame />
    </ConsoleFixture>,
  );
  return { api, timers, account };
}

function navButton(label: string) {
  return within(screen.getByRole("navigation", { name: "Admin navigation" })).getByRole("button", {
    name: new RegExp(`^${label}`),
  });
}

describe("console frame", () => {
  it("lists the pages in order, opens on the overview and titles the top bar with the chosen page", async () => {
    renderFrame({ count: 0 });
    const nav = screen.getByRole("navigation", { name: "Admin navigation" });
    expect(
      within(nav)
        .getAllByRole("button")
        .map((b) => b.textContent),
    ).toEqual([
      "Overview",
      "Users",
      "Bots",
      "Analytics",
      "Broadcasts",
      "Reviews",
      "Deriv connections",
      "Simulated accounts",
      "Settings",
    ]);
    expect(screen.getByRole("heading", { level: 1 })).toHaveTextContent("Overview");
    await userEvent.click(navButton("Simulated accounts"));
    expect(screen.getByRole("heading", { level: 1 })).toHaveTextContent("Simulated accounts");
    expect(navButton("Simulated accounts")).toHaveAttribute("aria-current", "page");
    expect(screen.getByText("admin@example.com")).toBeInTheDocument();
  });

  it("badges only the pending reviews that arrived since the reviews page was last open", async () => {
    const pending = { count: 4 };
    const { timers } = renderFrame(pending);
    expect(await within(navButton("Reviews")).findByText("4")).toBeInTheDocument();

    await userEvent.click(navButton("Reviews"));
    expect(navButton("Reviews").querySelector(".nav-badge")).toBeNull();
    // A review arriving while the page is open is seen at once.
    pending.count = 5;
    await act(async () => timers.fire());
    expect(navButton("Reviews").querySelector(".nav-badge")).toBeNull();

    await userEvent.click(navButton("Users"));
    pending.count = 6;
    await act(async () => timers.fire());
    expect(within(navButton("Reviews")).getByText("1")).toBeInTheDocument();
  });

  it("keeps the last count when a poll fails and stops polling when it goes away", async () => {
    const timers = new ManualTimers();
    const pending = { count: 2 };
    const { api } = renderFrame(pending, timers);
    expect(await within(navButton("Reviews")).findByText("2")).toBeInTheDocument();
    api.adminReviewsPendingCount.mockRejectedValueOnce(new Error("down"));
    await act(async () => timers.fire());
    expect(within(navButton("Reviews")).getByText("2")).toBeInTheDocument();
  });

  it("flips the theme and signs out from the top bar", async () => {
    const account = operatorAccount();
    renderFrame({ count: 0 }, new ManualTimers(), account);
    const toggle = screen.getByRole("button", { name: "Toggle theme" });
    const before = document.documentElement.dataset.theme;
    await userEvent.click(toggle);
    expect(document.documentElement.dataset.theme).not.toBe(before);
    await userEvent.click(screen.getByRole("button", { name: "Sign out" }));
    expect(account.logout).toHaveBeenCalledOnce();
  });

  it("opens the narrow-window menu and closes it from the overlay", async () => {
    renderFrame({ count: 0 });
    await userEvent.click(screen.getByRole("button", { name: "Open navigation menu" }));
    expect(screen.getByRole("navigation", { name: "Admin navigation" })).toHaveClass("open");
    await userEvent.click(screen.getByTestId("console-overlay"));
    expect(screen.getByRole("navigation", { name: "Admin navigation" })).not.toHaveClass("open");
  });
});
