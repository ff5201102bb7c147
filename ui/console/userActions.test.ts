import { describe, expect, it } from "vitest";
import type { SimAccount } from "../vendor/apiTypes";
import { deletionConfirmed, simAccountSave, simInputsOf, type SimInputs } from "./userActions";

const LOADED: SimAccount = {
  real_loginid: "CR900001",
  demo_loginid: "VRTC900001",
  real_balance: 10000,
  demo_balance: 2500.5,
  currency: "USD",
};

function typed(changes: Partial<SimInputs>): SimInputs {
  return { ...simInputsOf(LOADED), ...changes };
}

describe("simulated account save", () => {
  it.each([
    ["one balance changed", { demo_balance: "1234.56" }, { demo_balance: 1234.56 }],
    ["a login id changed, sent trimmed", { real_loginid: "  CR900002 " }, { real_loginid: "CR900002" }],
    ["zero is a balance", { real_balance: "0" }, { real_balance: 0 }],
    ["both balances, as numbers", { real_balance: "1", demo_balance: ".5" }, { real_balance: 1, demo_balance: 0.5 }],
  ])("sends only what differs from the loaded account: %s", (_, changes, fields) => {
    expect(simAccountSave(LOADED, typed(changes))).toEqual({ kind: "send", fields });
  });

  it.each([
    ["untouched", {}],
    ["the same numbers written differently", { real_balance: "10000.00", demo_balance: " 2500.50 " }],
    ["login ids with spaces around them", { demo_loginid: " VRTC900001 " }],
  ])("sends nothing when nothing changed: %s", (_, changes) => {
    expect(simAccountSave(LOADED, typed(changes))).toEqual({ kind: "unchanged" });
  });

  it.each([
    ["text", { real_balance: "lots" }, "Real balance must be a number of 0 or more."],
    ["a negative amount", { demo_balance: "-5" }, "Demo balance must be a number of 0 or more."],
    ["an empty input", { demo_balance: "  " }, "Demo balance must be a number of 0 or more."],
    ["an exponent", { real_balance: "1e3" }, "Real balance must be a number of 0 or more."],
    ["a number with text after it", { real_balance: "12abc" }, "Real balance must be a number of 0 or more."],
  ])("refuses %s instead of saving it as 0", (_, changes, message) => {
    expect(simAccountSave(LOADED, typed(changes))).toEqual({ kind: "invalid", message });
  });

  it("sends every member when there was no account loaded", () => {
    const inputs = { real_loginid: "CR1", demo_loginid: "VR1", real_balance: "5", demo_balance: "6" };
    expect(simAccountSave(null, inputs)).toEqual({
      kind: "send",
      fields: { real_loginid: "CR1", demo_loginid: "VR1", real_balance: 5, demo_balance: 6 },
    });
  });
});

describe("deletion check", () => {
  it.each([
    ["the e-mail", "ada@example.com", true],
    ["the e-mail with spaces around it", "  ada@example.com ", true],
    ["the e-mail in other letter case", "Ada@example.com", false],
    ["another e-mail", "bob@example.com", false],
    ["nothing", "", false],
    ["a cancelled prompt", null, false],
  ])("%s confirms: %s", (_, answer, confirmed) => {
    expect(deletionConfirmed(answer, "ada@example.com")).toBe(confirmed);
  });
});
