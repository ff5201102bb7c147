import { describe, expect, it } from "vitest";
import { amountWithCurrency, consoleMoney, isGain, pageCount, pageLine, twoDecimals } from "./consoleFormat";

describe("console figures", () => {
  it.each([
    [12.5, "$12.50"],
    [-3, "$-3.00"],
    [-0.001, "$0.00"],
    ["7.125", "$7.13"],
    [null, "—"],
    ["abc", "—"],
  ])("money %s reads %s", (amount, text) => {
    expect(consoleMoney(amount)).toBe(text);
  });

  it.each([
    [12, "USD", "12.00 USD"],
    [12, "", "12.00"],
    [12, null, "12.00"],
    [null, "USD", "—"],
  ])("amount %s %s reads %s", (amount, currency, text) => {
    expect(amountWithCurrency(amount, currency)).toBe(text);
  });

  it("writes a loss of 2.5 without currency and in the sell colour", () => {
    expect(twoDecimals(-2.5)).toBe("-2.50");
    expect(isGain(-2.5)).toBe(false);
    expect(isGain(0)).toBe(true);
  });

  it.each([
    [0, 25, 1],
    [25, 25, 1],
    [26, 25, 2],
    [61, 25, 3],
    [10, 0, 1],
  ])("%s rows at %s per page make %s pages", (total, perPage, pages) => {
    expect(pageCount(total, perPage)).toBe(pages);
  });

  it("writes the page line", () => {
    expect(pageLine(2, 3, 61, "user")).toBe("Page 2 of 3 · 61 user(s)");
  });
});
