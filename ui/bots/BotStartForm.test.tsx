import { fireEvent, render, screen, within } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { ShellHarness } from "../shell/testHarness";
import type { CatalogueEntry } from "../vendor/apiTypes";
import { BotStartForm } from "./BotStartForm";
import type { BotAccount } from "./botView";
import { fakeBots, WithBots } from "./testBots";

const ACCOUNT: BotAccount = { simulated: false, brokerVirtual: true, loginId: "VRTC900001", currency: "USD", balance: 1000 };

function entry(strategy: string): CatalogueEntry {
  return {
    sku: `bot-${strategy}`,
    type: "bot",
    name: strategy,
    description: "",
    active: true,
    status: "live",
    icon: "ti-robot",
    accent_color: "#a855f7",
    strategy_type: strategy,
    params: null,
  };
}

function renderForm(strategy: string) {
  render(
    <ShellHarness>
      <WithBots bots={fakeBots()}>
        <BotStartForm entry={entry(strategy)} account={ACCOUNT} />
      </WithBots>
    </ShellHarness>,
  );
  const form = within(screen.getByTestId("bot-start-form"));
  fireEvent.change(form.getByLabelText("Session loss limit ($)"), { target: { value: "10" } });
  return form;
}

describe("the start form's timing fields", () => {
  // A timer given 2^31 ms or more fires at once: every wait ends within a day.
  it.each([
    ["rebound_planner", "Cooldown (s)"],
    ["drift_follower", "Max hold (s)"],
    ["drift_follower", "Pause after spike (s)"],
    ["setup_hunter_auto", "Candle length (s)"],
  ])("%s %s takes a day and refuses more", (strategy, label) => {
    const form = renderForm(strategy);
    const start = form.getByRole("button", { name: "Start" });
    const input = form.getByLabelText(label);
    for (const [value, error] of [
      ["86401", "Must be at most 86400"],
      ["2147484", "Must be at most 86400"],
      ["86400", null],
    ] as const) {
      fireEvent.change(input, { target: { value } });
      if (error === null) {
        expect(input.closest(".bots-field")).not.toHaveTextContent("Must be");
        expect(start).toBeEnabled();
      } else {
        expect(input.closest(".bots-field")).toHaveTextContent(error);
        expect(start).toBeDisabled();
      }
    }
  });
});
