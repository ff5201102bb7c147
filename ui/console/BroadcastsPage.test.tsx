import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { AdminBroadcast, AdminBroadcastsAnswer } from "../vendor/apiTypesAdmin";
import { BroadcastsPage } from "./BroadcastsPage";
import { ConsoleFixture, fakeConsoleApi } from "./testFixture";

// The operator sits an hour east of UTC (Berlin in winter), so a time shown or sent unconverted
// is an hour out.
const zone = process.env.TZ;
beforeAll(() => {
  process.env.TZ = "Europe/Berlin";
});
afterAll(() => {
  // Assigning undefined would store the text "undefined".
  if (zone === undefined) delete process.env.TZ;
  else process.env.TZ = zone;
});

function broadcast(overrides: Partial<AdminBroadcast> = {}): AdminBroadcast {
  return {
    id: 7,
    type: "alert",
    title: "Maintenance",
    body: "Down at noon",
    starts_at: "2026-01-15 09:30:00",
    ends_at: "2026-01-16 23:00:00",
    active: true,
    read_count: 3,
    ...overrides,
  };
}

function renderPage(list: AdminBroadcast[], more: Parameters<typeof fakeConsoleApi>[0] = {}) {
  const api = fakeConsoleApi({
    adminBroadcasts: async (): Promise<AdminBroadcastsAnswer> => ({ broadcasts: list }),
    adminBroadcastCreate: async () => {},
    adminBroadcastUpdate: async () => {},
    adminBroadcastToggle: async () => {},
    ...more,
  });
  render(
    <ConsoleFixture api={api}>
      <BroadcastsPage />
    </ConsoleFixture>,
  );
  return api;
}

const input = (label: string) => screen.getByLabelText(label);
const type = (label: string, value: string) => fireEvent.change(input(label), { target: { value } });

async function newBroadcast(title = "Hello", body = "World") {
  fireEvent.click(await screen.findByRole("button", { name: "New broadcast" }));
  type("Title", title);
  type("Body", body);
}

describe("broadcast list", () => {
  it("shows each broadcast with its type, window in local time, status and reads", async () => {
    renderPage([
      broadcast(),
      broadcast({ id: 8, type: "promo", title: "Offer", starts_at: null, ends_at: null, active: false, read_count: 0 }),
      broadcast({ id: 9, type: "update", title: "New version", starts_at: "2026-07-01 22:15:00", ends_at: null }),
    ]);
    const table = await screen.findByRole("table", { name: "Broadcasts" });
    await within(table).findByText("Maintenance");
    const rows = within(table).getAllByRole("row").slice(1);
    expect(
      rows.map((r) =>
        within(r)
          .getAllByRole("cell")
          .slice(0, 5)
          .map((c) => c.textContent),
      ),
    ).toEqual([
      ["alert", "Maintenance", "2026-01-15 10:30:00 → 2026-01-17 00:00:00", "active", "3"],
      ["promo", "Offer", "Anytime → No end", "inactive", "0"],
      ["update", "New version", "2026-07-02 00:15:00 → No end", "active", "3"],
    ]);
    expect(within(rows[0]!).getByText("alert")).toHaveClass("badge-sell");
    expect(within(rows[1]!).getByText("promo")).toHaveClass("badge-amber");
    expect(within(rows[2]!).getByText("update")).toHaveClass("badge-blue");
    expect(within(rows[0]!).getByRole("button", { name: "Switch off Maintenance" })).toHaveAttribute("aria-pressed", "true");
    expect(within(rows[1]!).getByRole("button", { name: "Switch on Offer" })).toHaveAttribute("aria-pressed", "false");
  });

  it.each([
    ["an empty list", async () => ({ broadcasts: [] }), null],
    ["a failed load", async () => Promise.reject(new Error("down")), "Could not load broadcasts."],
  ])("shows %s", async (_, adminBroadcasts, error) => {
    renderPage([], { adminBroadcasts });
    expect(await screen.findByText("No broadcasts yet")).toBeInTheDocument();
    if (error === null) expect(screen.queryByRole("alert")).toBeNull();
    else expect(await screen.findByRole("alert")).toHaveTextContent(error);
  });

  it("toggles a broadcast to the opposite state and reloads, with the button disabled meanwhile", async () => {
    let finish = () => {};
    const lists = [[broadcast()], [broadcast({ active: false })]];
    const api = renderPage([], {
      adminBroadcasts: async () => ({ broadcasts: lists.shift() ?? [] }),
      adminBroadcastToggle: () => new Promise<void>((resolve) => (finish = resolve)),
    });
    fireEvent.click(await screen.findByRole("button", { name: "Switch off Maintenance" }));
    expect(api.adminBroadcastToggle).toHaveBeenCalledWith(7, false);
    expect(screen.getByRole("button", { name: "Switch off Maintenance" })).toBeDisabled();
    await act(async () => finish());
    expect(await screen.findByRole("button", { name: "Switch on Maintenance" })).toBeEnabled();
    expect(api.adminBroadcasts).toHaveBeenCalledTimes(2);
  });

  it("keeps the row as it was when a toggle fails, without a message", async () => {
    const api = renderPage([broadcast()], { adminBroadcastToggle: async () => Promise.reject(new Error("down")) });
    fireEvent.click(await screen.findByRole("button", { name: "Switch off Maintenance" }));
    await waitFor(() => expect(screen.getByRole("button", { name: "Switch off Maintenance" })).toBeEnabled());
    expect(screen.queryByRole("alert")).toBeNull();
    expect(api.adminBroadcasts).toHaveBeenCalledTimes(1);
  });

  it("shows the newest load when toggles overlap", async () => {
    const answers: ((list: AdminBroadcast[]) => void)[] = [];
    renderPage([], {
      adminBroadcasts: () =>
        new Promise<AdminBroadcastsAnswer>((resolve) => answers.push((broadcasts) => resolve({ broadcasts }))),
    });
    await act(async () => answers[0]!([broadcast(), broadcast({ id: 8, title: "Offer" })]));
    fireEvent.click(screen.getByRole("button", { name: "Switch off Maintenance" }));
    await waitFor(() => expect(answers).toHaveLength(2));
    fireEvent.click(screen.getByRole("button", { name: "Switch off Offer" }));
    await waitFor(() => expect(answers).toHaveLength(3));
    await act(async () => answers[2]!([broadcast({ active: false }), broadcast({ id: 8, title: "Offer", active: false })]));
    await act(async () => answers[1]!([broadcast({ active: false }), broadcast({ id: 8, title: "Offer" })]));
    expect(screen.getByRole("button", { name: "Switch on Offer" })).toBeInTheDocument();
  });
});

describe("broadcast editor", () => {
  it("creates an active update without times by default", async () => {
    const api = renderPage([]);
    await newBroadcast("  Hello  ", " World ");
    expect(screen.getByRole("heading", { name: "New broadcast" })).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Type" })).toHaveTextContent("Update");
    expect(input("Title")).toHaveAttribute("maxLength", "160");
    expect(input("Body")).toHaveAttribute("rows", "5");
    expect(screen.getByRole("checkbox", { name: "Active" })).toBeChecked();
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    await waitFor(() => expect(api.adminBroadcastCreate).toHaveBeenCalledTimes(1));
    expect(api.adminBroadcastCreate).toHaveBeenCalledWith({
      type: "update",
      title: "Hello",
      body: "World",
      starts_at: null,
      ends_at: null,
      active: true,
    });
    expect(await screen.findByRole("heading", { name: "Broadcasts" })).toBeInTheDocument();
    expect(api.adminBroadcasts).toHaveBeenCalledTimes(2);
  });

  it("sends the local window in UTC, a date alone as local midnight and a time alone as none", async () => {
    const api = renderPage([]);
    await newBroadcast();
    fireEvent.click(screen.getByRole("button", { name: "Type" }));
    fireEvent.click(screen.getByRole("option", { name: "Promo" }));
    type("Start date", "2026-03-01");
    type("End time", "18:00");
    fireEvent.click(screen.getByRole("checkbox", { name: "Active" }));
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    await waitFor(() => expect(api.adminBroadcastCreate).toHaveBeenCalledTimes(1));
    expect(api.adminBroadcastCreate.mock.calls[0]![0]).toMatchObject({
      type: "promo",
      starts_at: "2026-02-28T23:00",
      ends_at: null,
      active: false,
    });
  });

  it("opens a broadcast in local time and sends the same instants back when the times are not touched", async () => {
    const api = renderPage([broadcast({ starts_at: "2026-01-15 09:30:20" })]);
    fireEvent.click(await screen.findByRole("button", { name: "Edit Maintenance" }));
    expect(screen.getByRole("heading", { name: "Edit broadcast" })).toBeInTheDocument();
    expect(input("Start date")).toHaveValue("2026-01-15");
    expect(input("Start time")).toHaveValue("10:30");
    expect(input("End date")).toHaveValue("2026-01-17");
    expect(input("End time")).toHaveValue("00:00");
    type("Title", "Maintenance tonight");
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    await waitFor(() => expect(api.adminBroadcastUpdate).toHaveBeenCalledTimes(1));
    expect(api.adminBroadcastUpdate).toHaveBeenCalledWith({
      id: 7,
      type: "alert",
      title: "Maintenance tonight",
      body: "Down at noon",
      starts_at: "2026-01-15T09:30:20",
      ends_at: "2026-01-16T23:00",
      active: true,
    });
  });

  it("sends a changed time converted from local time", async () => {
    const api = renderPage([broadcast()]);
    fireEvent.click(await screen.findByRole("button", { name: "Edit Maintenance" }));
    type("End time", "12:00");
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    await waitFor(() => expect(api.adminBroadcastUpdate).toHaveBeenCalledTimes(1));
    expect(api.adminBroadcastUpdate.mock.calls[0]![0]).toMatchObject({
      starts_at: "2026-01-15T09:30",
      ends_at: "2026-01-17T11:00",
    });
  });

  it("requires a title and a body, and shows the server's message when a save fails", async () => {
    const api = renderPage([], {
      adminBroadcastCreate: async () => Promise.reject(new Error("ends_at must be after starts_at")),
    });
    await newBroadcast("Hello", "   ");
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("Title and body are required");
    expect(api.adminBroadcastCreate).not.toHaveBeenCalled();
    type("Body", "World");
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    await waitFor(() => expect(screen.getByRole("alert")).toHaveTextContent("ends_at must be after starts_at"));
    expect(screen.getByRole("button", { name: "Save" })).toBeEnabled();
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    expect(await screen.findByRole("heading", { name: "Broadcasts" })).toBeInTheDocument();
  });

  it("disables the save button while the call runs", async () => {
    let finish = () => {};
    renderPage([], { adminBroadcastCreate: () => new Promise<void>((resolve) => (finish = resolve)) });
    await newBroadcast();
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    expect(screen.getByRole("button", { name: "Save" })).toBeDisabled();
    await act(async () => finish());
    expect(await screen.findByRole("heading", { name: "Broadcasts" })).toBeInTheDocument();
  });
});
