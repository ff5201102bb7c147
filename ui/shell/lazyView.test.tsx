import { act, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import type { ComponentType } from "react";
import { ErrorBoundary } from "./ErrorBoundary";
import { lazyView } from "./lazyView";

function Ready({ label = "ready" }: { label?: string }) {
  return <p>{label}</p>;
}

/** A loader whose fetches the test settles one by one. */
function controlledLoader() {
  const calls: Array<{ resolve: (c: ComponentType<{ label?: string }>) => void; reject: (e: unknown) => void }> = [];
  const load = () =>
    new Promise<ComponentType<{ label?: string }>>((resolve, reject) => {
      calls.push({ resolve, reject });
    });
  return { load, calls };
}

describe("views loaded on demand", () => {
  beforeEach(() => vi.spyOn(console, "warn").mockImplementation(() => {}));
  afterEach(() => vi.restoreAllMocks());

  it("shows the placeholder until the code arrives, then the view with its props", async () => {
    const { load, calls } = controlledLoader();
    const View = lazyView(load, <p>loading</p>);
    render(<View label="charts" />);
    expect(screen.getByText("loading")).toBeInTheDocument();
    await act(async () => calls[0]?.resolve(Ready));
    expect(await screen.findByText("charts")).toBeInTheDocument();
    expect(calls).toHaveLength(1);
  });

  it("shows a retry when the code cannot be fetched, and the retry fetches it again", async () => {
    const { load, calls } = controlledLoader();
    const View = lazyView(load, <p>loading</p>);
    const user = userEvent.setup();
    render(<View />);
    await act(async () => calls[0]?.reject(new TypeError("Failed to fetch dynamically imported module")));
    expect(await screen.findByRole("alert")).toHaveTextContent("This part of Varnel could not be loaded.");

    await user.click(screen.getByRole("button", { name: "Retry" }));
    expect(calls).toHaveLength(2);
    expect(screen.getByText("loading")).toBeInTheDocument();
    await act(async () => calls[1]?.resolve(Ready));
    expect(await screen.findByText("ready")).toBeInTheDocument();
    expect(screen.queryByRole("alert")).not.toBeInTheDocument();
  });

  it("fetches afresh when a view whose fetch failed ahead of time is shown", async () => {
    const { load, calls } = controlledLoader();
    const View = lazyView(load, <p>loading</p>);
    View.preload();
    View.preload();
    expect(calls).toHaveLength(1);
    await act(async () => calls[0]?.reject(new TypeError("offline")));
    render(<View />);
    expect(calls).toHaveLength(2);
    await act(async () => calls[1]?.resolve(Ready));
    expect(await screen.findByText("ready")).toBeInTheDocument();
  });

  it("leaves an error thrown by the loaded view to the error boundary above", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    function Broken(): never {
      throw new Error("screen broke");
    }
    const View = lazyView(() => Promise.resolve(Broken), <p>loading</p>);
    render(
      <ErrorBoundary>
        <View />
      </ErrorBoundary>,
    );
    expect(await screen.findByRole("heading", { name: "Varnel hit an error" })).toBeInTheDocument();
    expect(screen.queryByRole("button", { name: "Retry" })).not.toBeInTheDocument();
  });
});
