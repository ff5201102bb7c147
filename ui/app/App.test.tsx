import { cleanup, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { StrictMode } from "react";
import { installFakeServer, TEST_USER } from "../vendor/accountFakeServer";
import { jsonResponse } from "../vendor/apiFakeFetch";
import { setJwt } from "../vendor/jwt";
import { ShellLoader } from "../shell/ShellLoader";
import { ShellHarness } from "../shell/testHarness";
import { App } from "./App";

vi.mock("../shell/screens", async () => {
  const { placeholderFor } = await import("../shell/PlaceholderScreen");
  const ids = ["dashboard", "trade", "charts", "signals", "reviews", "support", "account"] as const;
  return { SCREENS: Object.fromEntries(ids.map((id) => [id, placeholderFor(id)])) };
});

// The tree is tested here without a broker; the broker veil has its own tests.
vi.mock("../shell/ShellStateContext", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../shell/ShellStateContext")>()),
  REQUIRE_BROKER_SESSION: false,
}));

describe("application tree", () => {
  afterEach(() => vi.unstubAllGlobals());

  it("shows the sign-in screens while no Varnel user is signed in", async () => {
    installFakeServer();
    render(<App />);
    expect(await screen.findByRole("heading", { name: "Sign in to Varnel" })).toBeInTheDocument();
    expect(screen.queryByRole("navigation", { name: "Main navigation" })).not.toBeInTheDocument();
  });

  it("mounts the shell with the dashboard first for a signed-in user, whose Log out signs out", async () => {
    installFakeServer();
    setJwt("jwt-user");
    localStorage.setItem("varnel_user", JSON.stringify(TEST_USER));
    const user = userEvent.setup();
    render(<App />);
    expect(await screen.findByRole("navigation", { name: "Main navigation" })).toBeInTheDocument();
    expect(screen.getByRole("heading", { level: 1 })).toHaveTextContent("Dashboard");
    expect(screen.getByRole("region", { name: "Dashboard" })).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Account & settings" })).toHaveTextContent("AD");

    await user.click(screen.getByRole("button", { name: "Account & settings" }));
    await user.click(screen.getByRole("menuitem", { name: "Log out" }));
    await user.click(screen.getByRole("button", { name: "Yes, log out" }));
    expect(await screen.findByRole("heading", { name: "Sign in to Varnel" })).toBeInTheDocument();
    expect(localStorage.getItem("varnel_jwt")).toBeNull();
  });

  it("restores the broker session once, even in strict mode", () => {
    const restoreSession = vi.fn(async () => {});
    render(
      <StrictMode>
        <ShellHarness broker={{ restoreSession }}>
          <ShellLoader>
            <p>shell</p>
          </ShellLoader>
        </ShellHarness>
      </StrictMode>,
    );
    expect(screen.getByText("shell")).toBeInTheDocument();
    expect(restoreSession).toHaveBeenCalledTimes(1);
  });

  it("polls support once the gate has passed and shows the unread count on the sidebar", async () => {
    const server = installFakeServer();
    server.on("GET /support/poll", () => jsonResponse({ messages: [], unread_count: 3 }));
    render(<App />);
    await screen.findByRole("heading", { name: "Sign in to Varnel" });
    expect(server.calls("GET /support/poll")).toEqual([]);

    setJwt("jwt-user");
    localStorage.setItem("varnel_user", JSON.stringify(TEST_USER));
    cleanup();
    render(<App />);
    const nav = await screen.findByRole("navigation", { name: "Main navigation" });
    expect(await within(nav).findByRole("button", { name: /^Support3$/ })).toBeInTheDocument();
  });
});
