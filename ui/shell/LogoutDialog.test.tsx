import { act, fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { LogoutDialog } from "./LogoutDialog";

function deferred() {
  let resolve!: () => void;
  let reject!: (e: Error) => void;
  const promise = new Promise<void>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

function renderDialog(live?: { count: number; markets: string[] }, onCloseAll?: () => Promise<void>) {
  const onCancel = vi.fn();
  const onConfirm = vi.fn();
  render(<LogoutDialog onCancel={onCancel} onConfirm={onConfirm} live={live} onCloseAll={onCloseAll} />);
  return { onCancel, onConfirm, dialog: screen.getByRole("dialog", { name: "Log out?" }) };
}

describe("LogoutDialog", () => {
  it.each([
    ["no summary", undefined],
    ["no live trade", { count: 0, markets: [] }],
  ])("keeps the plain question with %s", (_, live) => {
    const { dialog, onConfirm } = renderDialog(live, vi.fn());
    expect(dialog.textContent).toBe("Log out?Are you sure you want to log out?No, cancelYes, log out");
    fireEvent.click(screen.getByRole("button", { name: "Yes, log out" }));
    expect(onConfirm).toHaveBeenCalledTimes(1);
  });

  it.each([
    [
      { count: 5, markets: ["Boom 500"] },
      "You have 5 live trades on Boom 500. They stay open at Deriv after you sign out, and their session target and loss limit stop being watched.",
    ],
    [
      { count: 1, markets: ["Crash 500"] },
      "You have 1 live trade on Crash 500. It stays open at Deriv after you sign out, and its session target and loss limit stop being watched.",
    ],
    [
      { count: 3, markets: ["Boom 500", "Crash 1000"] },
      "You have 3 live trades on Boom 500, Crash 1000. They stay open at Deriv after you sign out, and their session target and loss limit stop being watched.",
    ],
  ])("names the live trades %j", (live, text) => {
    renderDialog(live, vi.fn());
    expect(screen.getByTestId("live-work-text")).toHaveTextContent(text);
    expect(screen.getAllByRole("button").map((b) => b.textContent)).toEqual([
      "Cancel",
      "Sign out anyway",
      "Close all trades and sign out",
    ]);
  });

  it("asks about a running bot even without a manual trade", () => {
    const bot = { name: "Loss Shield", running: true, openTrades: 0, markets: [] };
    render(<LogoutDialog onCancel={vi.fn()} onConfirm={vi.fn()} live={{ count: 0, markets: [], bot }} onCloseAll={vi.fn()} />);
    const dialog = screen.getByRole("dialog", { name: "Log out?" });
    expect(dialog).toHaveTextContent("The bot Loss Shield is running, with no open trade. Loss Shield stops when you sign out.");
    expect(screen.getAllByRole("button").map((b) => b.textContent)).toEqual([
      "Cancel",
      "Sign out anyway",
      "Stop the bot and sign out",
    ]);
  });

  it("signs out anyway or cancels without closing anything", () => {
    const closeAll = vi.fn(() => Promise.resolve());
    const { onCancel, onConfirm } = renderDialog({ count: 2, markets: ["Boom 500"] }, closeAll);
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    expect(onCancel).toHaveBeenCalledTimes(1);
    fireEvent.click(screen.getByRole("button", { name: "Sign out anyway" }));
    expect(onConfirm).toHaveBeenCalledTimes(1);
    expect(closeAll).not.toHaveBeenCalled();
  });

  it("signs out only once every trade is closed, and cannot be dismissed meanwhile", async () => {
    const closing = deferred();
    const { onCancel, onConfirm } = renderDialog({ count: 5, markets: ["Boom 500"] }, () => closing.promise);
    fireEvent.click(screen.getByRole("button", { name: "Close all trades and sign out" }));
    expect(screen.getByRole("button", { name: "Closing trades…" })).toBeDisabled();
    expect(screen.getByRole("button", { name: "Sign out anyway" })).toBeDisabled();
    fireEvent.click(screen.getByTestId("logout-backdrop"));
    fireEvent.keyDown(document, { key: "Escape" });
    expect(onCancel).not.toHaveBeenCalled();
    expect(onConfirm).not.toHaveBeenCalled();
    await act(async () => closing.resolve());
    expect(onConfirm).toHaveBeenCalledTimes(1);
  });

  it("stays open with the error when some trades stay open, and can try again", async () => {
    const first = deferred();
    const closeAll = vi.fn().mockReturnValueOnce(first.promise).mockResolvedValueOnce(undefined);
    const { onConfirm } = renderDialog({ count: 5, markets: ["Boom 500"] }, closeAll);
    fireEvent.click(screen.getByRole("button", { name: "Close all trades and sign out" }));
    await act(async () => first.reject(new Error("Could not close every trade: 2 trades are still open at Deriv.")));
    expect(screen.getByRole("alert")).toHaveTextContent("Could not close every trade: 2 trades are still open at Deriv.");
    expect(onConfirm).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole("button", { name: "Close all trades and sign out" }));
    await act(async () => {});
    expect(onConfirm).toHaveBeenCalledTimes(1);
    expect(closeAll).toHaveBeenCalledTimes(2);
  });
});
