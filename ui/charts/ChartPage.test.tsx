import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import { saveTextFile } from "../platform/saveFile";
import type { AccountValue } from "../vendor/accountModel";
import { AccountContext } from "../vendor/AccountContext";
import { ChartPage, DEMO_HINT } from "./ChartPage";
import { chartKey, userStorageKey } from "./chartStorage";
import { buildChartFile, parseChartFile } from "./drawingFile";
import { stubCanvasInThisFile } from "../test/stubCanvas";

vi.mock("../platform/saveFile", () => ({ saveTextFile: vi.fn(async () => ({ saved: true, path: "/tmp/x.json" })) }));

stubCanvasInThisFile();

let nextUser = 100;
/** The page for a fresh user (so the once-only notices start over), on the generated market unless live. */
function renderPage(options: { role?: "demo" | "user"; id?: number } = {}) {
  const id = options.id ?? nextUser++;
  const account = { user: { id, name: "T", email: "t@example.com", role: options.role ?? "demo" } } as AccountValue;
  const view = render(
    <AccountContext.Provider value={account}>
      <input aria-label="Elsewhere" />
      <ChartPage />
    </AccountContext.Provider>,
  );
  return { ...view, id, chart: screen.getByTestId("analysis-chart") };
}

const drawingsOf = (id: number) =>
  JSON.parse(localStorage.getItem(userStorageKey("drawings", id)) ?? "{}") as Record<string, unknown[]>;
const line = (id: string, value: number) => ({ id, name: "horizontalStraightLine", points: [{ value }] });

describe("ChartPage on the generated market", () => {
  it("loads the default market's one-minute candles and offers no other length", () => {
    const { chart } = renderPage();
    expect(chart).toHaveAttribute("data-symbol", "BOOM500");
    expect(chart).toHaveAttribute("data-loading", "false");
    expect(Number(chart.dataset.candles)).toBe(200);
    expect(screen.getByTestId("charts-price")).not.toHaveTextContent("—");
    const lengths = within(screen.getByRole("group", { name: "Candle length" })).getAllByRole("button");
    expect(lengths.map((b) => b.textContent)).toEqual(["1m"]);
    expect(screen.getByText(DEMO_HINT)).toBeInTheDocument();
  });

  it("picks tools and opens the shortcut list from the keyboard, but not while typing", async () => {
    const user = userEvent.setup();
    const { chart } = renderPage();
    await user.keyboard("t");
    expect(chart).toHaveAttribute("data-active-tool", "segment");
    expect(screen.getByRole("button", { name: "Trendline" })).toHaveAttribute("aria-pressed", "true");
    await user.keyboard("{Escape}");
    expect(chart).toHaveAttribute("data-active-tool", "cursor");

    await user.click(screen.getByRole("textbox", { name: "Elsewhere" }));
    await user.keyboard("h?");
    expect(chart).toHaveAttribute("data-active-tool", "cursor");
    expect(screen.queryByRole("dialog")).toBeNull();

    await user.click(document.body);
    await user.keyboard("?");
    const help = screen.getByRole("dialog", { name: "Keyboard shortcuts" });
    expect(help).toHaveTextContent("Fibonacci retracement");
    expect(help).not.toHaveTextContent("5m candles");
    // Shortcuts wait while the list is open.
    await user.keyboard("r");
    expect(chart).toHaveAttribute("data-active-tool", "cursor");
    await user.keyboard("{Escape}");
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("leaves the keys to a dialog of the shell that is open over the screen", async () => {
    const user = userEvent.setup();
    const { chart } = renderPage();
    const shellDialog = document.body.appendChild(document.createElement("div"));
    shellDialog.setAttribute("role", "dialog");
    shellDialog.setAttribute("aria-modal", "true");
    try {
      await user.keyboard("t?");
      expect(chart).toHaveAttribute("data-active-tool", "cursor");
      expect(screen.queryByRole("dialog", { name: "Keyboard shortcuts" })).toBeNull();
    } finally {
      shellDialog.remove();
    }
  });

  it("clears all drawings only after the user confirms", async () => {
    const user = userEvent.setup();
    const id = nextUser++;
    const key = chartKey("BOOM500", "1m");
    localStorage.setItem(userStorageKey("drawings", id), JSON.stringify({ [key]: [line("a", 2900), line("b", 2950)] }));
    const { chart } = renderPage({ id });
    expect(chart).toHaveAttribute("data-drawings", "2");

    await user.click(screen.getByRole("button", { name: "Clear all drawings" }));
    const ask = screen.getByRole("dialog", { name: "Clear all drawings?" });
    expect(ask).toHaveTextContent("All 2 drawings on Boom 500 1m will be removed.");
    await user.click(within(ask).getByRole("button", { name: "Cancel" }));
    expect(drawingsOf(id)[key]).toHaveLength(2);

    await user.click(screen.getByRole("button", { name: "Clear all drawings" }));
    await user.click(screen.getByRole("button", { name: "Clear all" }));
    expect(drawingsOf(id)[key]).toEqual([]);
    expect(chart).toHaveAttribute("data-drawings", "0");
  });

  it("says once that a saved drawing cannot be shown, and keeps it", () => {
    const id = nextUser++;
    const key = chartKey("BOOM500", "1m");
    const stored = { [key]: [{ id: "x", name: "gannBox", points: [] }, line("a", 2900)] };
    localStorage.setItem(userStorageKey("drawings", id), JSON.stringify(stored));
    const first = renderPage({ id });
    expect(screen.getByRole("alert")).toHaveTextContent("1 saved drawing of this chart cannot be shown; it stays saved.");
    expect(first.chart).toHaveAttribute("data-drawings", "1");
    first.unmount();
    renderPage({ id });
    expect(screen.queryByRole("alert")).toBeNull();
    expect(drawingsOf(id)).toEqual(stored);
  });
});

describe("ChartPage and the account", () => {
  it("keeps its chart when the same user's record is refreshed", () => {
    const user = { id: nextUser++, name: "T", email: "t@example.com", role: "demo" as const };
    const page = (u: typeof user) => (
      <AccountContext.Provider value={{ user: u } as AccountValue}>
        <ChartPage />
      </AccountContext.Provider>
    );
    const { rerender } = render(page(user));
    const canvas = screen.getByTestId("analysis-chart").querySelector("canvas");
    expect(canvas).not.toBeNull();
    rerender(page({ ...user, name: "Renamed" }));
    expect(screen.getByTestId("analysis-chart").querySelector("canvas")).toBe(canvas);
  });
});

describe("ChartPage export", () => {
  it("saves the chart's readable drawings and the enabled indicators as a chart file", async () => {
    const user = userEvent.setup();
    const id = nextUser++;
    const stored = [line("a", 2900), { id: "broken", name: "gannBox", points: [] }, line("b", 2950)];
    localStorage.setItem(userStorageKey("drawings", id), JSON.stringify({ [chartKey("BOOM500", "1m")]: stored }));
    localStorage.setItem(userStorageKey("indicators", id), JSON.stringify(["BOLL"]));
    renderPage({ id });
    await user.click(screen.getByRole("button", { name: "Export drawings and indicators" }));
    await waitFor(() => expect(screen.getByRole("status")).toHaveTextContent("Exported 2 drawings of Boom 500 1m."));
    const [name, text, type] = vi.mocked(saveTextFile).mock.calls[0] ?? [];
    expect(name).toMatch(/^varnel-chart-BOOM500-1m-\d{4}-\d{2}-\d{2}\.json$/);
    expect(type).toBe("application/json");
    const parsed = parseChartFile(String(text));
    expect(parsed.ok && parsed.value.drawings).toEqual([line("a", 2900), line("b", 2950)]);
    expect(parsed.ok && parsed.value.indicators).toEqual(["BOLL"]);
  });
});

describe("ChartPage import", () => {
  const choose = async (text: string) => {
    const input = screen.getByTestId("chart-import-file");
    await act(async () => {
      fireEvent.change(input, { target: { files: [new File([text], "chart.json", { type: "application/json" })] } });
    });
  };

  it.each([
    { name: "a foreign file", text: '{"drawings":[]}', reason: "The file is not a Varnel chart file." },
    {
      name: "a chart the generated market cannot give",
      text: buildChartFile("BOOM500", "5m", [line("n", 1)], []),
      reason: "The file holds a 5m chart, and this market gives 1m candles only.",
    },
  ])("refuses $name, says why and changes nothing", async ({ text, reason }) => {
    const id = nextUser++;
    const before = JSON.stringify({ [chartKey("BOOM500", "1m")]: [line("a", 2900)] });
    localStorage.setItem(userStorageKey("drawings", id), before);
    renderPage({ id });
    await choose(text);
    await waitFor(() => expect(screen.getByRole("alert")).toHaveTextContent(`Nothing was imported. ${reason}`));
    expect(localStorage.getItem(userStorageKey("drawings", id))).toBe(before);
    expect(localStorage.getItem(userStorageKey("indicators", id))).toBeNull();
  });

  it("puts the drawings back when the browser refuses the indicators", async () => {
    const id = nextUser++;
    const before = JSON.stringify({ [chartKey("BOOM500", "1m")]: [line("a", 2900)] });
    localStorage.setItem(userStorageKey("drawings", id), before);
    renderPage({ id });
    const setItem = Storage.prototype.setItem;
    const refuse = vi.spyOn(Storage.prototype, "setItem").mockImplementation(function (
      this: Storage,
      key: string,
      value: string,
    ) {
      if (key.startsWith("varnel_chart_indicators")) throw new DOMException("full", "QuotaExceededError");
      setItem.call(this, key, value);
    });
    try {
      await choose(buildChartFile("BOOM500", "1m", [line("n", 1)], ["MA"]));
      await waitFor(() =>
        expect(screen.getByRole("alert")).toHaveTextContent("Nothing was imported. The browser refused to store it."),
      );
    } finally {
      refuse.mockRestore();
    }
    expect(localStorage.getItem(userStorageKey("drawings", id))).toBe(before);
  });

  it("adds the file's drawings to its chart, takes its indicators and shows that chart", async () => {
    const id = nextUser++;
    localStorage.setItem(userStorageKey("drawings", id), JSON.stringify({ [chartKey("CRASH1000", "1m")]: [line("mine", 6000)] }));
    const { chart } = renderPage({ id });
    await choose(buildChartFile("CRASH1000", "1m", [line("theirs", 5900)], ["RSI"]));
    await waitFor(() => expect(chart).toHaveAttribute("data-symbol", "CRASH1000"));
    expect(screen.getByRole("status")).toHaveTextContent("Imported 1 drawing and 1 indicator into Crash 1000 1m.");
    expect(drawingsOf(id)[chartKey("CRASH1000", "1m")]).toEqual([line("mine", 6000), line("theirs", 5900)]);
    expect(chart).toHaveAttribute("data-drawings", "2");
    await waitFor(() => expect(chart).toHaveAttribute("data-indicators", "RSI"));
  });
});

describe("ChartPage on the broker", () => {
  it("offers every candle length, names the market and length while loading, and subscribes once per length", async () => {
    const debug = vi.spyOn(console, "debug").mockImplementation(() => {});
    const user = userEvent.setup();
    const { chart } = renderPage({ role: "user" });
    const lengths = within(screen.getByRole("group", { name: "Candle length" })).getAllByRole("button");
    expect(lengths.map((b) => b.textContent)).toEqual(["1m", "5m", "15m", "1h"]);
    expect(within(chart).getByRole("status")).toHaveTextContent("Loading Boom 500 1m…");
    await user.keyboard("3");
    expect(chart).toHaveAttribute("data-timeframe", "15m");
    expect(within(chart).getByRole("status")).toHaveTextContent("Loading Boom 500 15m…");
    expect(screen.queryByText(DEMO_HINT)).toBeNull();
    const joins = debug.mock.calls.map((c) => String(c[0])).filter((m) => m.includes("BOOM500:900: 1 subscribers"));
    expect(joins).toHaveLength(1);
    debug.mockRestore();
  });
});
