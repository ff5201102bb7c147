import { formatMoney } from "./money";

describe("formatMoney", () => {
  it.each([
    [-3.2, "-$3.20"],
    [15, "$15.00"],
    [0, "$0.00"],
    [-0.004, "$0.00"],
    [1234.567, "$1234.57"],
    [Number.NaN, "$0.00"],
  ])("%s reads %s", (amount, text) => {
    expect(formatMoney(amount)).toBe(text);
  });
});
