import { act, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ConnectionRoot } from "../app/ConnectionRoot";
import { jsonResponse } from "./apiFakeFetch";
import { AccountProvider, useAccount } from "./AccountContext";
import { USER_KEY } from "./accountStorage";
import type { AccountValue } from "./accountModel";
import { activeStatus, errorAnswer, installFakeServer, TEST_ADMIN, TEST_USER, type FakeServer } from "./accountFakeServer";
import { Broadcasts } from "./Broadcasts";
import { Gate } from "./Gate";
import { setJwt } from "./jwt";

let account: AccountValue;
function Probe() {
  account = useAccount();
  return null;
}

function renderGate(app = <p>The application</p>) {
  render(
    <AccountProvider>
      <ConnectionRoot>
        <Probe />
        <Gate console={<h1>Operator console</h1>}>{app}</Gate>
      </ConnectionRoot>
    </AccountProvider>,
  );
}

function signedInAs(user = TEST_USER, jwt = "jwt-user"): void {
  setJwt(jwt);
  localStorage.setItem(USER_KEY, JSON.stringify(user));
}

let server: FakeServer;
beforeEach(() => {
  server = installFakeServer();
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe("gate", () => {
  it("shows the sign-in screens while nobody is signed in", async () => {
    renderGate();
    expect(await screen.findByRole("heading", { name: "Sign in to Varnel" })).toBeInTheDocument();
    expect(screen.queryByText("The application")).not.toBeInTheDocument();
  });

  it("shows the operator console frame to an admin", async () => {
    signedInAs(TEST_ADMIN, "jwt-admin");
    renderGate();
    expect(await screen.findByRole("heading", { name: "Operator console" })).toBeInTheDocument();
    expect(server.calls("GET /documents")).toHaveLength(0);
  });

  it("shows the suspended screen, whose button signs out", async () => {
    signedInAs();
    server.on("GET /account/status", () => jsonResponse(activeStatus({ status: "suspended" })));
    const user = userEvent.setup();
    renderGate();
    expect(await screen.findByRole("heading", { name: "Account suspended" })).toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "Sign out" }));
    expect(await screen.findByRole("heading", { name: "Sign in to Varnel" })).toBeInTheDocument();
  });

  it("asks for the terms until they are accepted, then opens the application", async () => {
    signedInAs();
    server.on("GET /documents", () => jsonResponse({ content: "Rule one.\nRule two.", version: 4, accepted: false }));
    const user = userEvent.setup();
    renderGate();
    expect(await screen.findByRole("heading", { name: "Terms and Conditions" })).toBeInTheDocument();
    const proceed = screen.getByRole("button", { name: "Proceed" });
    await waitFor(() => expect(screen.getByLabelText("Terms text")).toHaveTextContent("Rule one. Rule two."));
    expect(proceed).toBeDisabled();
    await user.click(screen.getByLabelText("I have read and accept the Terms and Conditions."));
    await user.click(proceed);
    expect(await screen.findByText("The application")).toBeInTheDocument();
    expect(server.calls("POST /documents/accept")[0]?.json).toEqual({ version: 4 });
    expect(server.calls("GET /documents")[0]?.url).toMatch(/\/documents\?key=terms$/);
  });

  it("shows the accept failure and reloads a newer text", async () => {
    signedInAs();
    let version = 4;
    server.on("GET /documents", () => jsonResponse({ content: `Version ${version}`, version, accepted: false }));
    server.on("POST /documents/accept", (r) => {
      version = 5;
      return errorAnswer(409, "document_version_changed", "A newer version was published")(r);
    });
    const user = userEvent.setup();
    renderGate();
    await screen.findByText("Version 4");
    await user.click(screen.getByLabelText("I have read and accept the Terms and Conditions."));
    await user.click(screen.getByRole("button", { name: "Proceed" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("A newer version was published");
    expect(await screen.findByText("Version 5")).toBeInTheDocument();
    expect(screen.getByLabelText("I have read and accept the Terms and Conditions.")).not.toBeChecked();
  });

  it("a failed terms request leads to the terms screen, which reports it", async () => {
    signedInAs();
    server.on("GET /documents", () => Promise.reject(new TypeError("offline")));
    renderGate();
    expect(
      await screen.findByText("Could not load the Terms and Conditions. Check your connection and try again."),
    ).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Proceed" })).toBeDisabled();
  });

  it("asks for the terms again at the next sign-in", async () => {
    signedInAs();
    renderGate();
    await screen.findByText("The application");
    server.on("GET /documents", () => jsonResponse({ content: "New terms", version: 5, accepted: false }));
    act(() => account.logout());
    await act(async () => {
      await account.login("ada@example.com", "pw");
    });
    expect(await screen.findByText("New terms")).toBeInTheDocument();
  });

  it("skips the terms while an operator views the application as a user", async () => {
    signedInAs(TEST_ADMIN, "jwt-admin");
    server.on("GET /documents", () => jsonResponse({ content: "x", version: 1, accepted: false }));
    renderGate();
    await screen.findByRole("heading", { name: "Operator console" });
    act(() => account.startImpersonating(TEST_USER, "jwt-viewed", activeStatus()));
    expect(await screen.findByText("The application")).toBeInTheDocument();
    expect(server.calls("GET /documents")).toHaveLength(0);
  });
});

describe("presence", () => {
  async function settle(ms = 0) {
    await act(async () => {
      await vi.advanceTimersByTimeAsync(ms);
    });
  }

  it("beats at once and every 45 s, idle after 5 minutes hidden, and stops at sign-out", async () => {
    vi.useFakeTimers();
    signedInAs();
    let visibility: DocumentVisibilityState = "visible";
    vi.spyOn(document, "visibilityState", "get").mockImplementation(() => visibility);
    renderGate();
    await settle();
    const beats = () => server.calls("POST /presence/beat");
    expect(beats()).toHaveLength(1);
    const first = beats()[0]?.json as Record<string, unknown>;
    expect(first.state).toBe("active");
    expect(first.fingerprint).toMatch(/^[0-9a-f-]{36}$/);
    expect(first).not.toHaveProperty("deriv");

    visibility = "hidden";
    document.dispatchEvent(new Event("visibilitychange"));
    // Hidden since just after the first beat: 270 s hidden is still active, 315 s is idle.
    await settle(45_000 * 7);
    const states = beats().map((b) => (b.json as { state: string }).state);
    expect(states).toEqual([...Array<string>(7).fill("active"), "idle"]);

    visibility = "visible";
    document.dispatchEvent(new Event("visibilitychange"));
    await settle(45_000);
    expect((beats().at(-1)?.json as { state: string }).state).toBe("active");

    act(() => account.logout());
    const count = beats().length;
    await settle(45_000 * 3);
    expect(beats()).toHaveLength(count);
  });

  it("sends no beats while an operator views as a user", async () => {
    vi.useFakeTimers();
    signedInAs(TEST_ADMIN, "jwt-admin");
    renderGate();
    await settle();
    act(() => account.startImpersonating(TEST_USER, "jwt-viewed", activeStatus()));
    const count = server.calls("POST /presence/beat").length;
    await settle(45_000 * 3);
    expect(server.calls("POST /presence/beat")).toHaveLength(count);
  });
});

describe("broadcasts", () => {
  it("opens a card in a dialog; the backdrop closes it, Dismiss removes it", async () => {
    signedInAs();
    server.on("GET /account/status", () =>
      jsonResponse(
        activeStatus({
          broadcasts: [
            { id: 8, type: "alert", title: "Maintenance", body: "Tonight 22:00.\nExpect a short break." },
            { id: 9, type: "promo", title: "Offer", body: "Half price" },
          ],
        }),
      ),
    );
    const user = userEvent.setup();
    renderGate(<Broadcasts />);
    const card = await screen.findByRole("button", { name: /Maintenance/ });
    expect(card).toHaveClass("tone-alert");
    expect(screen.getByRole("button", { name: /Offer/ })).toHaveClass("tone-promo");

    await user.click(card);
    expect(screen.getByRole("dialog", { name: "Maintenance" })).toHaveTextContent("Expect a short break.");
    await user.click(screen.getByTestId("broadcast-backdrop"));
    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
    expect(server.calls("POST /broadcasts/dismiss")).toHaveLength(0);

    await user.click(card);
    await user.click(screen.getByRole("button", { name: "Dismiss" }));
    await waitFor(() => expect(screen.queryByRole("button", { name: /Maintenance/ })).not.toBeInTheDocument());
    expect(server.calls("POST /broadcasts/dismiss")[0]?.json).toEqual({ broadcast_id: 8 });
    expect(screen.getByRole("button", { name: /Offer/ })).toBeInTheDocument();
  });
});
