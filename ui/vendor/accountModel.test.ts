import { describe, expect, it } from "vitest";
import type { AccountStatus, User } from "./apiTypes";
import { gateView, type GateInput } from "./accountModel";
import { brokerSummary, IDLE_AFTER_MS, presenceState } from "./presence";
import { PASSWORD_RULES, passwordRulesHold } from "./passwordRules";

const user: User = { id: 2, name: "U", email: "u@x.io", role: "user" };
const admin: User = { ...user, role: "admin" };
const suspended: AccountStatus = { status: "suspended", broadcasts: [], favorite_symbol: null };
const base: GateInput = { ready: true, user, accountStatus: null, impersonating: false, terms: "accepted" };

describe("gate order", () => {
  it.each<[string, Partial<GateInput>, ReturnType<typeof gateView>]>([
    ["not ready shows nothing, even with a user", { ready: false }, "nothing"],
    ["no user signs in", { user: null, terms: "needed" }, "sign-in"],
    [
      "an admin sees the console before suspension or terms",
      { user: admin, accountStatus: suspended, terms: "needed" },
      "console",
    ],
    ["a suspended user sees the suspension before the terms", { accountStatus: suspended, terms: "needed" }, "suspended"],
    ["a null status is not suspended", { accountStatus: null }, "app"],
    ["terms still being checked show nothing", { terms: "pending" }, "nothing"],
    ["terms not accepted show the terms", { terms: "needed" }, "terms"],
    ["an operator viewing as the user skips the terms", { impersonating: true, terms: "needed" }, "app"],
    ["viewing a suspended user still shows the suspension", { impersonating: true, accountStatus: suspended }, "suspended"],
    ["everything in order opens the application", {}, "app"],
  ])("%s", (_name, change, expected) => {
    expect(gateView({ ...base, ...change })).toBe(expected);
  });
});

describe("password rules", () => {
  it.each([
    ["", []],
    ["abcdefgh", ["At least 8 characters", "A lowercase letter"]],
    ["ABC123", ["An uppercase letter", "A number"]],
    ["é", ["A special character"]],
    ["Secret#1", PASSWORD_RULES.map((r) => r.label)],
  ])("%j meets %j", (password, labels) => {
    expect(PASSWORD_RULES.filter((r) => r.holds(password)).map((r) => r.label)).toEqual(labels);
    expect(passwordRulesHold(password)).toBe(labels.length === PASSWORD_RULES.length);
  });
});

describe("presence", () => {
  it.each([
    [null, 0, "active"],
    [0, IDLE_AFTER_MS - 1, "active"],
    [0, IDLE_AFTER_MS, "idle"],
  ] as const)("hidden since %s, now %s is %s", (since, now, state) => {
    expect(presenceState(since, now)).toBe(state);
  });

  const list = [
    { loginid: "VRTC1", is_virtual: true, currency: "USD" },
    { loginid: "CR1", is_virtual: false, currency: "EUR" },
    { loginid: "CR2", is_virtual: false, currency: "USD" },
  ];

  it.each([
    ["no session", null, {}, null],
    ["only a virtual account", { loginid: "VRTC1", is_virtual: true, account_list: [list[0]] }, {}, null],
    [
      "balances known",
      { loginid: "CR1", is_virtual: false, account_list: list },
      { CR1: { balance: 12.5, currency: "GBP" }, VRTC1: { balance: 10000, currency: "USD" } },
      { loginid: "CR1", real_balance: 12.5, real_currency: "GBP", demo_balance: 10000 },
    ],
    [
      "balances unknown: the account's own currency",
      { loginid: "CR1", is_virtual: false, account_list: list.slice(1) },
      {},
      { loginid: "CR1", real_balance: null, real_currency: "EUR", demo_balance: null },
    ],
  ] as const)("broker summary with %s", (_name, auth, balances, expected) => {
    expect(brokerSummary(auth as Parameters<typeof brokerSummary>[0], balances)).toEqual(expected);
  });
});
