import { render, screen } from "@testing-library/react";
import { StrictMode } from "react";
import { App } from "./App";
import { ShellLoader } from "./ShellLoader";
import { ShellHarness } from "./testHarness";

vi.mock("./screens", async () => {
  const { placeholderFor } = await import("./PlaceholderScreen");
  const ids = ["dashboard", "trade", "charts", "signals", "reviews", "support", "account"] as const;
  return { SCREENS: Object.fromEntries(ids.map((id) => [id, placeholderFor(id)])) };
});

describe("application tree", () => {
  it("mounts the shell with the dashboard first", () => {
    render(<App />);
    expect(screen.getByRole("navigation", { name: "Main navigation" })).toBeInTheDocument();
    expect(screen.getByRole("heading", { level: 1 })).toHaveTextContent("Dashboard");
    expect(screen.getByRole("region", { name: "Dashboard" })).toBeInTheDocument();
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
});
