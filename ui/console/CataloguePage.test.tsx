import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { defaultParams } from "../bots/botParams";
import type { CatalogueEntry } from "../vendor/apiTypes";
import type { AdminProductsAnswer } from "../vendor/apiTypesAdmin";
import { CataloguePage } from "./CataloguePage";
import { ConsoleFixture, fakeConsoleApi } from "./testFixture";

function entry(overrides: Partial<CatalogueEntry> = {}): CatalogueEntry {
  return {
    sku: "bot-rebound-planner",
    type: "bot",
    name: "Rebound Planner",
    description: "Trend entries with a recovery ladder",
    active: true,
    status: "live",
    icon: "ti-stairs-up",
    accent_color: "#22aa66",
    strategy_type: "rebound_planner",
    params: { ...defaultParams("rebound_planner"), baseStake: 1.5 },
    ...overrides,
  };
}

function renderPage(products: CatalogueEntry[], more: Parameters<typeof fakeConsoleApi>[0] = {}) {
  const api = fakeConsoleApi({
    adminProducts: async (): Promise<AdminProductsAnswer> => ({ products }),
    adminProductCreate: async () => {},
    adminProductUpdate: async () => {},
    ...more,
  });
  render(
    <ConsoleFixture api={api}>
      <CataloguePage />
    </ConsoleFixture>,
  );
  return api;
}

function choose(select: string, option: string) {
  fireEvent.click(screen.getByRole("button", { name: select }));
  fireEvent.click(within(screen.getByRole("listbox", { name: select })).getByRole("option", { name: option }));
}

const field = (label: string) => screen.getByRole("textbox", { name: label });

async function openEditor(name: string) {
  fireEvent.click(await screen.findByRole("button", { name: `Edit ${name}` }));
}

describe("bots list", () => {
  it("lists only the bot entries with their active and status badges", async () => {
    renderPage([
      entry(),
      entry({
        sku: "bot-boom-sentinel",
        name: "Boom Sentinel",
        status: "coming_soon",
        active: false,
        strategy_type: null,
        params: null,
      }),
      entry({ sku: "bot-odd", name: "Odd Bot", status: "retired", accent_color: "" }),
      entry({ sku: "signal-boom", name: "Boom signals", type: "signal" }),
    ]);
    const table = await screen.findByRole("table", { name: "Bots" });
    await within(table).findByText("Rebound Planner");
    const rows = within(table).getAllByRole("row").slice(1);
    expect(
      rows.map((r) =>
        within(r)
          .getAllByRole("cell")
          .slice(1, 4)
          .map((c) => c.textContent),
      ),
    ).toEqual([
      ["bot-rebound-planner", "active", "Live"],
      ["bot-boom-sentinel", "inactive", "Coming soon"],
      ["bot-odd", "active", "retired"],
    ]);
    expect(within(rows[0]!).getByText("Live")).toHaveClass("badge-buy");
    expect(within(rows[1]!).getByText("Coming soon")).not.toHaveClass("badge-buy");
    // An entry without an accent colour shows its icon in amber.
    expect(rows[2]!.querySelector(".ti")).toHaveStyle({ color: "var(--amber)" });
  });

  it.each([
    ["an empty catalogue", async () => ({ products: [] }), "No bots yet", null],
    ["a failed load", async () => Promise.reject(new Error("down")), "No bots yet", "Could not load bots."],
  ])("shows %s", async (_, adminProducts, empty, error) => {
    renderPage([], { adminProducts });
    expect(await screen.findByText(empty)).toBeInTheDocument();
    if (error === null) expect(screen.queryByRole("alert")).toBeNull();
    else expect(await screen.findByRole("alert")).toHaveTextContent(error);
  });

  it("shows the newest load when a reload after a save overtakes the first", async () => {
    const answers: ((products: CatalogueEntry[]) => void)[] = [];
    renderPage([], {
      adminProducts: () => new Promise<AdminProductsAnswer>((resolve) => answers.push((products) => resolve({ products }))),
    });
    fireEvent.click(screen.getByRole("button", { name: "New bot" }));
    fireEvent.change(field("Sku"), { target: { value: "bot-new" } });
    fireEvent.change(field("Name"), { target: { value: "New One" } });
    fireEvent.click(screen.getByRole("button", { name: "Create bot" }));
    await waitFor(() => expect(answers).toHaveLength(2));
    await act(async () => answers[1]!([entry({ sku: "bot-new", name: "New One" })]));
    await act(async () => answers[0]!([]));
    expect(screen.getByText("New One")).toBeInTheDocument();
    expect(screen.queryByText("No bots yet")).toBeNull();
  });
});

describe("bot editor", () => {
  it("creates a new live bot with the first strategy's defaults as numbers", async () => {
    const api = renderPage([]);
    fireEvent.click(await screen.findByRole("button", { name: "New bot" }));
    expect(screen.getByRole("heading", { name: "New bot" })).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Status" })).toHaveTextContent("Live");
    expect(screen.getByRole("button", { name: "Strategy" })).toHaveTextContent("Rebound Planner (trend + recovery ladder)");
    fireEvent.change(field("Sku"), { target: { value: "  bot-x  " } });
    fireEvent.change(field("Name"), { target: { value: " X " } });
    fireEvent.click(screen.getByRole("button", { name: "Create bot" }));
    await waitFor(() => expect(api.adminProductCreate).toHaveBeenCalledTimes(1));
    expect(api.adminProductCreate).toHaveBeenCalledWith({
      sku: "bot-x",
      type: "bot",
      name: "X",
      description: "",
      active: true,
      status: "live",
      icon: "ti-robot",
      accent_color: "#f5a623",
      strategy_type: "rebound_planner",
      params: defaultParams("rebound_planner"),
    });
    // Back to the list, loaded again.
    expect(await screen.findByRole("heading", { name: "Bots" })).toBeInTheDocument();
    expect(api.adminProducts).toHaveBeenCalledTimes(2);
  });

  it("sends typed parameters as numbers, enums as text and symbol lists as lists", async () => {
    const api = renderPage([
      entry({
        sku: "bot-setup-hunter",
        name: "Setup Hunter",
        strategy_type: "setup_hunter_auto",
        params: defaultParams("setup_hunter_auto"),
      }),
      entry(),
    ]);
    await openEditor("Setup Hunter");
    fireEvent.change(field("lots"), { target: { value: " 0.75 " } });
    fireEvent.change(field("rangeLookback"), { target: { value: "20" } });
    fireEvent.click(screen.getByRole("checkbox", { name: "BOOM500" }));
    fireEvent.click(screen.getByRole("checkbox", { name: "BOOM500" }));
    fireEvent.click(screen.getByRole("checkbox", { name: "CRASH500" }));
    fireEvent.click(screen.getByRole("button", { name: "Save changes" }));
    await waitFor(() => expect(api.adminProductUpdate).toHaveBeenCalledTimes(1));
    const params = api.adminProductUpdate.mock.calls[0]![0].params;
    // Unticked then ticked again: the code moves to the end of the list.
    expect(params).toEqual({
      ...defaultParams("setup_hunter_auto"),
      lots: 0.75,
      rangeLookback: 20,
      symbols: ["BOOM1000", "CRASH1000", "BOOM500"],
    });
    expect(api.adminProductUpdate.mock.calls[0]![0]).not.toHaveProperty("type");

    await openEditor("Rebound Planner");
    choose("direction", "down");
    fireEvent.change(field("multiplier"), { target: { value: "100" } });
    fireEvent.click(screen.getByRole("button", { name: "Save changes" }));
    await waitFor(() => expect(api.adminProductUpdate).toHaveBeenCalledTimes(2));
    expect(api.adminProductUpdate.mock.calls[1]![0].params).toMatchObject({ direction: "down", multiplier: 100, baseStake: 1.5 });
  });

  it.each([
    ["baseStake", "0.001", "baseStake must be at least 0.01"],
    ["stakeMultiplier", "1", "stakeMultiplier must be at least 1.01"],
    ["maxLevels", "0", "maxLevels must be at least 1"],
    ["multiplier", "1.5", "multiplier must be a whole number"],
    ["takeProfit", "half", "takeProfit must be a number"],
    ["stopLoss", "", "stopLoss must be a number"],
  ])("refuses %s = %j in the browser", async (name, typed, message) => {
    const api = renderPage([entry()]);
    await openEditor("Rebound Planner");
    fireEvent.change(field(name), { target: { value: typed } });
    fireEvent.click(screen.getByRole("button", { name: "Save changes" }));
    expect(await screen.findByRole("alert")).toHaveTextContent(message);
    expect(api.adminProductUpdate).not.toHaveBeenCalled();
  });

  it("accepts a minimum of zero and refuses a Setup Hunter without markets", async () => {
    const api = renderPage([entry()]);
    await openEditor("Rebound Planner");
    fireEvent.change(field("cooldownSeconds"), { target: { value: "0" } });
    fireEvent.click(screen.getByRole("button", { name: "Save changes" }));
    await waitFor(() => expect(api.adminProductUpdate).toHaveBeenCalledTimes(1));
    expect(api.adminProductUpdate.mock.calls[0]![0].params).toMatchObject({ cooldownSeconds: 0 });

    await openEditor("Rebound Planner");
    choose("Strategy", "Setup Hunter (MA/RSI signals, trades automatically)");
    for (const code of ["BOOM500", "BOOM1000", "CRASH500", "CRASH1000"])
      fireEvent.click(screen.getByRole("checkbox", { name: code }));
    fireEvent.click(screen.getByRole("button", { name: "Save changes" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("symbols needs at least one market");
    expect(api.adminProductUpdate).toHaveBeenCalledTimes(1);
  });

  it("switching the strategy discards the edited parameters", async () => {
    const api = renderPage([entry()]);
    await openEditor("Rebound Planner");
    expect(field("baseStake")).toHaveValue("1.5");
    fireEvent.change(field("multiplier"), { target: { value: "50" } });
    choose("Strategy", "Drift Follower (with-the-drift, spike-aware)");
    choose("Strategy", "Rebound Planner (trend + recovery ladder)");
    expect(field("multiplier")).toHaveValue("300");
    expect(field("baseStake")).toHaveValue("1");
    fireEvent.click(screen.getByRole("button", { name: "Save changes" }));
    await waitFor(() => expect(api.adminProductUpdate).toHaveBeenCalledTimes(1));
    expect(api.adminProductUpdate.mock.calls[0]![0].params).toEqual(defaultParams("rebound_planner"));
  });

  it("saves a coming-soon entry without strategy or parameters", async () => {
    const api = renderPage([entry()]);
    await openEditor("Rebound Planner");
    choose("Status", "Coming soon");
    expect(screen.getByText(/No strategy is wired up yet for a bot that is coming soon/)).toBeInTheDocument();
    expect(screen.queryByRole("button", { name: "Strategy" })).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Save changes" }));
    await waitFor(() => expect(api.adminProductUpdate).toHaveBeenCalledTimes(1));
    expect(api.adminProductUpdate.mock.calls[0]![0]).toMatchObject({ status: "coming_soon", strategy_type: null, params: null });
  });

  it("opens an entry without status, colour or strategy as live, amber and unchosen, and asks for a strategy", async () => {
    const api = renderPage([entry({ status: "", accent_color: "", strategy_type: null, params: null })]);
    await openEditor("Rebound Planner");
    expect(screen.getByRole("heading", { name: "Edit Rebound Planner" })).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Status" })).toHaveTextContent("Live");
    expect(screen.getByLabelText("Accent color")).toHaveValue("#f5a623");
    expect(screen.getByRole("button", { name: "Strategy" })).toHaveTextContent("Select a strategy");
    // The sku names the entry and cannot change.
    expect(field("Sku (immutable)")).toBeDisabled();
    fireEvent.click(screen.getByRole("button", { name: "Save changes" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("A live bot needs a strategy: select one");
    expect(api.adminProductUpdate).not.toHaveBeenCalled();
  });

  it("requires sku and name, and keeps the editor open with the server's message on a failed save", async () => {
    const api = renderPage([], {
      adminProductCreate: async () => Promise.reject(new Error("A catalogue entry with this sku exists")),
    });
    fireEvent.click(await screen.findByRole("button", { name: "New bot" }));
    fireEvent.change(field("Name"), { target: { value: "Nameless" } });
    fireEvent.click(screen.getByRole("button", { name: "Create bot" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("sku and name are required");
    fireEvent.change(field("Sku"), { target: { value: "bot-taken" } });
    fireEvent.click(screen.getByRole("button", { name: "Create bot" }));
    await waitFor(() => expect(screen.getByRole("alert")).toHaveTextContent("A catalogue entry with this sku exists"));
    expect(api.adminProductCreate).toHaveBeenCalledTimes(1);
    expect(screen.getByRole("button", { name: "Create bot" })).toBeEnabled();
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    expect(await screen.findByRole("heading", { name: "Bots" })).toBeInTheDocument();
  });

  it("disables the save button while the call runs", async () => {
    let finish = () => {};
    const api = renderPage([entry()], {
      adminProductUpdate: () => new Promise<void>((resolve) => (finish = resolve)),
    });
    await openEditor("Rebound Planner");
    fireEvent.click(screen.getByRole("button", { name: "Save changes" }));
    expect(screen.getByRole("button", { name: "Save changes" })).toBeDisabled();
    await act(async () => finish());
    expect(await screen.findByRole("heading", { name: "Bots" })).toBeInTheDocument();
    expect(api.adminProductUpdate).toHaveBeenCalledTimes(1);
  });
});
