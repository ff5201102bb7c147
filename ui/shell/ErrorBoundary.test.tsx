import { render, screen } from "@testing-library/react";
import { ErrorBoundary } from "./ErrorBoundary";

function Boom({ error }: { error: unknown }): never {
  throw error;
}

describe("ErrorBoundary", () => {
  it.each([
    ["an Error", new Error("chart exploded"), "chart exploded"],
    ["a thrown text", "plain failure", "plain failure"],
  ])("replaces the UI with the error panel for %s", (_name, error, message) => {
    const log = vi.spyOn(console, "error").mockImplementation(() => {});
    // jsdom also reports the thrown error to the window; keep the test output quiet.
    const quiet = (event: ErrorEvent) => event.preventDefault();
    window.addEventListener("error", quiet);
    render(
      <ErrorBoundary>
        <p>app</p>
        <Boom error={error} />
      </ErrorBoundary>,
    );
    expect(screen.queryByText("app")).toBeNull();
    const panel = screen.getByRole("alert");
    expect(panel).toHaveStyle({ padding: "24px", whiteSpace: "pre-wrap", color: "#f66" });
    expect(screen.getByRole("heading")).toHaveTextContent("Varnel hit an error");
    expect(panel).toHaveTextContent(message);
    if (error instanceof Error) expect(panel.lastElementChild).toHaveStyle({ opacity: "0.7" });
    expect(log).toHaveBeenCalledWith("Varnel crashed:", error, expect.stringContaining("Boom"));
    window.removeEventListener("error", quiet);
    log.mockRestore();
  });
});
