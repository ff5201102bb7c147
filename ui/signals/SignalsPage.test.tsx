import { act, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState, type ReactNode } from "react";
import { AccountContext } from "../vendor/AccountContext";
import type { AccountValue } from "../vendor/accountModel";
import { ApiError } from "../vendor/apiError";
import type { CatalogueEntry } from "../vendor/apiTypes";
import { SignalsDepsContext, type SignalsDeps } from "./signalsDeps";
import { SignalsPage } from "./SignalsPage";
import { TelegramSubscribeButton } from "./TelegramSubscribeButton";

function entry(sku: string, name: string, extra: Partial<CatalogueEntry> = {}): CatalogueEntry {
  return {
    sku,
    type: "bot",
    name,
    description: `${name} watches the market`,
    active: true,
    status: "live",
    icon: "ti-robot",
    accent_color: "#FFB224",
    strategy_type: null,
    params: null,
    ...extra,
  };
}

const CATALOGUE: CatalogueEntry[] = [
  entry("bot-setup-hunter", "Setup Hunter", { signals_per_day: 6 }),
  entry("bot-boom-sentinel", "Boom Sentinel"),
  entry("tool-journal", "Journal", { type: "tool" }),
  entry("bot-rebound-planner", "Rebound Planner"),
  entry("bot-drift-follower", "Drift Follower"),
  entry("bot-loss-shield", "Loss Shield"),
];

type Api = SignalsDeps["api"];

function fakeApi(subscribed: string[] = []) {
  return {
    botsManifest: vi.fn<Api["botsManifest"]>(async () => ({ bots: CATALOGUE })),
    telegramSignalSubscribe: vi.fn<Api["telegramSignalSubscribe"]>(async (sku) => ({
      already_subscribed: false,
      deep_link: `https://t.me/VarnelSignalsBot?start=${sku}`,
    })),
    telegramSignalSubscriptions: vi.fn<Api["telegramSignalSubscriptions"]>(async () => ({ subscribed })),
  };
}

let bumpVersion: () => void = () => {};

function FakeAccount({ children }: { children: ReactNode }) {
  const [configVersion, setVersion] = useState(1);
  bumpVersion = () => setVersion((v) => v + 1);
  return <AccountContext.Provider value={{ configVersion } as unknown as AccountValue}>{children}</AccountContext.Provider>;
}

function renderWith(ui: ReactNode, api = fakeApi()) {
  const deps = { api, openExternal: vi.fn() };
  const view = render(
    <FakeAccount>
      <SignalsDepsContext.Provider value={deps}>{ui}</SignalsDepsContext.Provider>
    </FakeAccount>,
  );
  return { ...view, api, deps };
}

const card = (name: string) => screen.getByRole("article", { name });

describe("signals screen", () => {
  it("lists the signal robots in catalogue order, without the ones that have no feed", async () => {
    renderWith(<SignalsPage />);
    expect(screen.getByText("Loading signals…")).toBeInTheDocument();
    expect(screen.getByRole("heading", { name: "My Signals" })).toBeInTheDocument();
    const names = (await screen.findAllByRole("article")).map((a) => a.getAttribute("aria-label"));
    expect(names).toEqual(["Setup Hunter", "Boom Sentinel"]);
    expect(card("Setup Hunter")).toHaveTextContent("6 signals per day");
    expect(card("Boom Sentinel")).not.toHaveTextContent("signals per day");
    expect(card("Boom Sentinel")).toHaveTextContent("Boom Sentinel watches the market");
  });

  it("shows a robot already in the server's list as subscribed without a click", async () => {
    renderWith(<SignalsPage />, fakeApi(["bot-boom-sentinel"]));
    const button = await within(await screen.findByRole("article", { name: "Boom Sentinel" })).findByRole("button", {
      name: "Subscribed to signals ✓",
    });
    expect(button).toBeDisabled();
    expect(within(card("Setup Hunter")).getByRole("button", { name: "Subscribe to Telegram signals" })).toBeEnabled();
  });

  it("offers Retry after a failed load, which loads again", async () => {
    const api = fakeApi();
    api.botsManifest.mockRejectedValueOnce(new ApiError("Could not reach the Varnel server", "network_error", 0, null));
    renderWith(<SignalsPage />, api);
    expect(await screen.findByText("Could not load signals - check your connection and try again.")).toBeInTheDocument();
    await userEvent.setup().click(screen.getByRole("button", { name: "Retry" }));
    expect(await screen.findAllByRole("article")).toHaveLength(2);
    expect(api.botsManifest).toHaveBeenCalledTimes(2);
  });

  it("reloads the catalogue when the configuration version rises, keeping only the newest answer", async () => {
    const api = fakeApi();
    renderWith(<SignalsPage />, api);
    await screen.findAllByRole("article");
    let answerOlder: (value: { bots: CatalogueEntry[] }) => void = () => {};
    api.botsManifest.mockImplementationOnce(() => new Promise((resolve) => (answerOlder = resolve)));
    api.botsManifest.mockResolvedValueOnce({ bots: [entry("bot-crash-sentinel", "Crash Sentinel")] });
    act(() => bumpVersion());
    act(() => bumpVersion());
    expect(await screen.findByRole("article", { name: "Crash Sentinel" })).toBeInTheDocument();
    await act(async () => answerOlder({ bots: CATALOGUE }));
    expect(screen.getAllByRole("article").map((a) => a.getAttribute("aria-label"))).toEqual(["Crash Sentinel"]);
  });
});

describe("subscribe control", () => {
  beforeEach(() => vi.useFakeTimers({ shouldAdvanceTime: true }));
  afterEach(() => vi.useRealTimers());

  const button = () => screen.getByRole("button");
  const advance = (ms: number) => act(async () => vi.advanceTimersByTimeAsync(ms));

  it("marks the robot subscribed at once when the server says so, without opening a link", async () => {
    const api = fakeApi();
    api.telegramSignalSubscribe.mockResolvedValueOnce({ already_subscribed: true, deep_link: null });
    const onSubscribed = vi.fn();
    const { deps } = renderWith(<TelegramSubscribeButton sku="bot-boom-sentinel" onSubscribed={onSubscribed} />, api);
    await act(async () => button().click());
    expect(button()).toHaveTextContent("Subscribed to signals ✓");
    expect(onSubscribed).toHaveBeenCalledWith("bot-boom-sentinel");
    expect(deps.openExternal).not.toHaveBeenCalled();
  });

  it("opens the Telegram link and waits until the server lists the subscription", async () => {
    const api = fakeApi();
    const onSubscribed = vi.fn();
    const { deps } = renderWith(<TelegramSubscribeButton sku="bot-boom-sentinel" onSubscribed={onSubscribed} />, api);
    await act(async () => button().click());
    expect(deps.openExternal).toHaveBeenCalledWith("https://t.me/VarnelSignalsBot?start=bot-boom-sentinel");
    expect(button()).toHaveTextContent("Waiting for Telegram…");
    expect(button()).toBeDisabled();
    await advance(3000);
    expect(api.telegramSignalSubscriptions).toHaveBeenCalledTimes(1);
    api.telegramSignalSubscriptions.mockResolvedValue({ subscribed: ["bot-boom-sentinel"] });
    await advance(3000);
    expect(button()).toHaveTextContent("Subscribed to signals ✓");
    expect(onSubscribed).toHaveBeenCalledTimes(1);
    await advance(30_000);
    expect(api.telegramSignalSubscriptions).toHaveBeenCalledTimes(2);
  });

  it("gives up after 30 checks, failed ones included, and may be pressed again", async () => {
    const api = fakeApi();
    api.telegramSignalSubscriptions.mockImplementation(async () => {
      if (api.telegramSignalSubscriptions.mock.calls.length % 2 === 0) throw new Error("offline");
      return { subscribed: [] };
    });
    renderWith(<TelegramSubscribeButton sku="bot-boom-sentinel" />, api);
    await act(async () => button().click());
    await advance(29 * 3000);
    expect(button()).toHaveTextContent("Waiting for Telegram…");
    await advance(3000);
    expect(api.telegramSignalSubscriptions).toHaveBeenCalledTimes(30);
    expect(button()).toHaveTextContent("Subscribe to Telegram signals");
    expect(button()).toBeEnabled();
    await advance(30_000);
    expect(api.telegramSignalSubscriptions).toHaveBeenCalledTimes(30);
  });

  it("stops checking when it goes away", async () => {
    const api = fakeApi();
    const { unmount } = renderWith(<TelegramSubscribeButton sku="bot-boom-sentinel" />, api);
    await act(async () => button().click());
    unmount();
    await advance(30_000);
    expect(api.telegramSignalSubscriptions).not.toHaveBeenCalled();
  });

  it.each([
    ["the server's message", new ApiError("No such signal robot", "unknown_bot", 404, null), "No such signal robot"],
    ["a fallback", new TypeError("boom"), "Could not get the subscribe link"],
  ])("shows %s when the link cannot be had", async (_name, error, text) => {
    const api = fakeApi();
    api.telegramSignalSubscribe.mockRejectedValueOnce(error);
    renderWith(<TelegramSubscribeButton sku="bot-boom-sentinel" />, api);
    await act(async () => screen.getByRole("button").click());
    expect(screen.getByRole("alert")).toHaveTextContent(text);
    expect(screen.getByRole("button", { name: "Subscribe to Telegram signals" })).toBeEnabled();
  });

  it("shows Getting link… while the link is requested", async () => {
    const api = fakeApi();
    api.telegramSignalSubscribe.mockImplementationOnce(() => new Promise(() => {}));
    renderWith(<TelegramSubscribeButton sku="bot-boom-sentinel" />, api);
    await act(async () => button().click());
    expect(button()).toHaveTextContent("Getting link…");
    expect(button()).toBeDisabled();
  });
});
