import { render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { BalancePills } from "./BalancePills";
import type { ShellBrokerAuth } from "./shellSeams";
import { ShellHarness } from "./testHarness";
import { SYSTEM_LOCALES, restoreDefaultLocale, useDefaultLocale } from "./testLocale";

const AUTH: ShellBrokerAuth = {
  loginid: "CR1234567",
  is_virtual: false,
  account_list: [
    { loginid: "CR1234567", is_virtual: false, currency: "USD" },
    { loginid: "VRTC7654321", is_virtual: true, currency: "USD" },
  ],
};

describe.each(SYSTEM_LOCALES)("balance pills with the system language %s", (locale) => {
  beforeEach(() => useDefaultLocale(locale));
  afterEach(restoreDefaultLocale);

  it("show the balances in the one fixed number format", () => {
    const balances = { CR1234567: { balance: 10000, currency: "USD" }, VRTC7654321: { balance: -1234.5, currency: "USD" } };
    render(
      <ShellHarness broker={{ auth: AUTH, activeLogin: "CR1234567", connectionState: "online", balances }}>
        <BalancePills />
      </ShellHarness>,
    );
    expect(screen.getByRole("button", { name: /^Real/ })).toHaveTextContent(/^Real · \$10,000\.00$/);
    expect(screen.getByRole("button", { name: /^Demo/ })).toHaveTextContent(/^Demo · -\$1,234\.50$/);
  });
});
