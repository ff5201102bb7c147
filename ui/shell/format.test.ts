import { brokerSecondsToMs, formatBalance, formatLocalDateTime, formatMoney, formatServerTime, formatSignedMoney, msToBrokerSeconds, parseServerTime } from "./format";

describe("money text", () => {
  it.each([
    [12.5, "$12.50"],
    [-3.2, "-$3.20"],
    [0, "$0.00"],
    [-0.004, "$0.00"],
    [-0.005, "-$0.01"],
    [1234567.891, "$1234567.89"],
    [Number.NaN, "—"],
    [Number.POSITIVE_INFINITY, "—"],
  ])("formatMoney(%s) = %s", (amount, text) => {
    expect(formatMoney(amount)).toBe(text);
  });

  it.each([
    [4.1, "+$4.10"],
    [-4.1, "-$4.10"],
    [0.001, "$0.00"],
  ])("formatSignedMoney(%s) = %s", (amount, text) => {
    expect(formatSignedMoney(amount)).toBe(text);
  });

  it("formats balances in the given number format with exactly two decimals", () => {
    expect(formatBalance(10000, "en-US")).toBe("$10,000.00");
    expect(formatBalance(12.5, "de-DE")).toBe("$12,50");
    expect(formatBalance(-7, "en-US")).toBe("-$7.00");
  });
});

describe("times", () => {
  it("converts between broker seconds and UI milliseconds", () => {
    expect(brokerSecondsToMs(1_700_000_000)).toBe(1_700_000_000_000);
    expect(msToBrokerSeconds(1_700_000_000_999)).toBe(1_700_000_000);
  });

  it.each([
    ["2024-03-05 14:07:09", Date.UTC(2024, 2, 5, 14, 7, 9)],
    ["2024-03-05T14:07:09Z", Date.UTC(2024, 2, 5, 14, 7, 9)],
    ["2024-02-29 00:00:00", Date.UTC(2024, 1, 29)],
    ["2023-02-29 00:00:00", null],
    ["2024-03-05 25:00:00", null],
    ["2024-03-05", null],
    ["yesterday", null],
    ["", null],
  ])("parseServerTime(%j) reads the text as UTC", (text, ms) => {
    expect(parseServerTime(text)).toBe(ms);
  });

  it("shows server times in local time and leaves unknown texts alone", () => {
    const ms = Date.UTC(2024, 2, 5, 14, 7, 9);
    expect(formatServerTime("2024-03-05 14:07:09")).toBe(formatLocalDateTime(ms));
    const local = new Date(ms);
    expect(formatLocalDateTime(ms)).toBe(
      `${local.getFullYear()}-${String(local.getMonth() + 1).padStart(2, "0")}-${String(local.getDate()).padStart(2, "0")} ${String(local.getHours()).padStart(2, "0")}:07:09`,
    );
    expect(formatServerTime("soon")).toBe("soon");
    expect(formatServerTime(null)).toBe("—");
  });
});
