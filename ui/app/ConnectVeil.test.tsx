import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { BrokerConnectVeil } from "../broker/ConnectVeil";
import { reportLoginProgress } from "../broker/loginProgress";
import { PENDING_LOGIN_KEY, clearPendingLogin, getPendingLogin, setPendingLogin } from "../broker/pendingLogin";
import { ToastStack } from "../shell/ToastStack";
import { AppHarness, type BrokerMembers } from "./testHarness";

function renderVeil(
  broker: Partial<BrokerMembers>,
  flags = { reconcilePending: false, sessionExpired: false },
  logout = vi.fn(),
) {
  render(
    <AppHarness broker={broker} account={{ user: { id: 1, name: "Dana" }, logout }}>
      <BrokerConnectVeil {...flags} />
      <ToastStack />
    </AppHarness>,
  );
  return { logout };
}

const pend = () => setPendingLogin({ code_verifier: "v", state: "s", expiresAt: Date.now() + 180_000 });

async function clickLogin() {
  await act(async () => {
    fireEvent.click(screen.getByRole("button", { name: "Login with Deriv" }));
  });
}

afterEach(() => vi.useRealTimers());

describe("BrokerConnectVeil", () => {
  it.each([
    [{ reconcilePending: false, sessionExpired: false }, "Connect your Deriv account", false],
    [{ reconcilePending: true, sessionExpired: false }, "Reconnect your Deriv account", false],
    [{ reconcilePending: false, sessionExpired: true }, "Reconnect your Deriv account", true],
  ])("with %j says %s", (flags, heading, warns) => {
    renderVeil({}, flags);
    expect(screen.getByRole("heading")).toHaveTextContent(heading);
    expect(screen.queryByText(/Your Deriv session expired - sign in again to keep trading\./) !== null).toBe(warns);
  });

  it("signs out of Varnel and forgets the pending login", () => {
    pend();
    const { logout } = renderVeil({});
    fireEvent.click(screen.getByRole("button", { name: "Sign out of Varnel" }));
    expect(logout).toHaveBeenCalled();
    expect(localStorage.getItem(PENDING_LOGIN_KEY)).toBeNull();
  });
});

describe("BrokerLoginCard", () => {
  it("waits with a countdown and times out after 180 seconds", async () => {
    vi.useFakeTimers();
    const beginLogin = vi.fn(async () => pend());
    renderVeil({ beginLogin });
    await clickLogin();
    expect(screen.getByText("Waiting for Deriv sign-in…")).toBeInTheDocument();
    expect(screen.getByText("03:00")).toBeInTheDocument();
    act(() => {
      vi.advanceTimersByTime(61_000);
    });
    expect(screen.getByText("01:59")).toBeInTheDocument();
    act(() => {
      vi.advanceTimersByTime(119_000);
    });
    expect(screen.getByRole("alert")).toHaveTextContent("Sign-in timed out - try again.");
    expect(screen.getByRole("button", { name: "Login with Deriv" })).toBeEnabled();
    expect(getPendingLogin()).toBeNull();
  });

  it("Cancel returns to the start and forgets the pending login", async () => {
    renderVeil({ beginLogin: vi.fn(async () => pend()) });
    await clickLogin();
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    expect(screen.getByRole("button", { name: "Login with Deriv" })).toBeInTheDocument();
    expect(screen.queryByRole("alert")).toBeNull();
    expect(getPendingLogin()).toBeNull();
  });

  it.each([
    ["a bare host error text", "no application is set to open this address", "Could not open the browser. Please try again."],
    ["an Error", new Error("Host refused"), "Host refused"],
  ])("shows the start failure for %s", async (_name, failure, shown) => {
    renderVeil({ beginLogin: vi.fn(() => Promise.reject(failure)) });
    await clickLogin();
    expect(screen.getByRole("alert")).toHaveTextContent(shown);
    expect(screen.getByRole("button", { name: "Login with Deriv" })).toBeEnabled();
  });

  it("completes a pasted address with Enter and greets the user", async () => {
    const completeLogin = vi.fn(async () => ({ loginid: "CR1", is_virtual: false, account_list: [] }));
    renderVeil({ beginLogin: vi.fn(async () => pend()), completeLogin });
    await clickLogin();
    fireEvent.click(screen.getByRole("button", { name: /Having trouble\? Connect manually/ }));
    const field = screen.getByLabelText("Redirected URL");
    expect(field).toHaveAttribute("placeholder", expect.stringMatching(/\?code=…&state=…$/));

    fireEvent.click(screen.getByRole("button", { name: "Complete sign in" }));
    expect(screen.getByRole("alert")).toHaveTextContent("Paste the URL you were redirected to after logging in");
    expect(completeLogin).not.toHaveBeenCalled();

    fireEvent.change(field, { target: { value: "  http://x/deriv-callback?code=c&state=s  " } });
    await act(async () => {
      fireEvent.keyDown(field, { key: "Enter" });
    });
    expect(completeLogin).toHaveBeenCalledWith("http://x/deriv-callback?code=c&state=s");
    expect(screen.getByText("Signed in as Dana")).toBeInTheDocument();
  });

  it("shows why a pasted address failed", async () => {
    const completeLogin = vi.fn(() =>
      Promise.reject(new Error("OAuth state mismatch - possible CSRF, aborting login. Try again.")),
    );
    renderVeil({ beginLogin: vi.fn(async () => pend()), completeLogin });
    await clickLogin();
    fireEvent.click(screen.getByRole("button", { name: /Connect manually/ }));
    fireEvent.change(screen.getByLabelText("Redirected URL"), { target: { value: "code=c&state=x" } });
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Complete sign in" }));
    });
    expect(screen.getByRole("alert")).toHaveTextContent("OAuth state mismatch");
    expect(screen.getByRole("button", { name: "Complete sign in" })).toBeEnabled();
  });

  it("leaves the waiting state when a pasted address fails after the login was used, ready to start again", async () => {
    const completeLogin = vi.fn(() => {
      clearPendingLogin(); // the code was exchanged; a later step failed
      return Promise.reject(new Error("Simulated failure (500)."));
    });
    renderVeil({ beginLogin: vi.fn(async () => pend()), completeLogin });
    await clickLogin();
    fireEvent.click(screen.getByRole("button", { name: /Connect manually/ }));
    fireEvent.change(screen.getByLabelText("Redirected URL"), { target: { value: "code=c&state=s" } });
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Complete sign in" }));
    });
    expect(screen.queryByText("Waiting for Deriv sign-in…")).toBeNull();
    expect(screen.getByRole("alert")).toHaveTextContent("Simulated failure (500).");
    expect(screen.getByRole("button", { name: "Login with Deriv" })).toBeEnabled();
  });

  it.each([
    ["a link refused by the server", "This Deriv account is already linked to another Varnel account"],
    ["a denied access", 'You did not approve access in the browser. Click "Login with Deriv" to try again.'],
  ])("stops waiting when a deep link ends in %s and says why", async (_name, message) => {
    renderVeil({ beginLogin: vi.fn(async () => pend()) });
    await clickLogin();
    act(() => reportLoginProgress({ phase: "completing" }));
    expect(screen.getByText("Finishing Deriv sign-in…")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Cancel" })).toBeEnabled();
    act(() => {
      clearPendingLogin();
      reportLoginProgress({ phase: "failed", message });
    });
    expect(screen.queryByText(/Waiting for Deriv sign-in|Finishing Deriv sign-in/)).toBeNull();
    expect(screen.getByRole("alert")).toHaveTextContent(message);
    expect(screen.getByRole("button", { name: "Login with Deriv" })).toBeEnabled();
  });

  it("keeps waiting after a failure the pending login survives", async () => {
    renderVeil({ beginLogin: vi.fn(async () => pend()) });
    await clickLogin();
    act(() => reportLoginProgress({ phase: "failed", message: "Could not reach the Varnel server" }));
    expect(screen.getByText("Waiting for Deriv sign-in…")).toBeInTheDocument();
    expect(screen.getByRole("alert")).toHaveTextContent("Could not reach the Varnel server");
  });
});
