import {
  brokerSecondsToMs,
  formatFixed,
  formatLocalDateTime,
  formatMoney,
  formatPrice,
  formatServerTime,
  formatSignedMoney,
  msToBrokerSeconds,
  parseServerTime,
} from "./format";
import { SYSTEM_LOCALES, localeText, restoreDefaultLocale, useDefaultLocale } from "./testLocale";

describe.each(SYSTEM_LOCALES)("money and prices with the system language %s", (locale) => {
  beforeEach(() => useDefaultLocale(locale));
  afterEach(restoreDefaultLocale);

  it("the stand-in language is in force", () => {
    expect((1234.5).toLocaleString()).toBe(localeText(1234.5, locale));
    expect(new Intl.NumberFormat().resolvedOptions().locale).toBe(new Intl.NumberFormat(locale).resolvedOptions().locale);
  });

  it.each([
    [12.5, "$12.50"],
    [-3.2, "-$3.20"],
    [0, "$0.00"],
    [-0.004, "$0.00"],
    [-0.005, "-$0.01"],
    [999.999, "$1,000.00"],
    [10000, "$10,000.00"],
    [-1234567.891, "-$1,234,567.89"],
    [Number.NaN, "—"],
    [Number.POSITIVE_INFINITY, "—"],
  ])("formatMoney(%s) = %s", (amount, text) => {
    expect(formatMoney(amount)).toBe(text);
  });

  it.each([
    [4.1, "+$4.10"],
    [-4.1, "-$4.10"],
    [0.001, "$0.00"],
    [2500, "+$2,500.00"],
  ])("formatSignedMoney(%s) = %s", (amount, text) => {
    expect(formatSignedMoney(amount)).toBe(text);
  });

  it.each([
    [7123.456, "7,123.456"],
    [7123.45, "7,123.45"],
    [7123.4, "7,123.40"],
    [7123, "7,123.00"],
    [999.9996, "1,000.00"],
    [612.3456, "612.346"],
    [1234567.8, "1,234,567.80"],
    [Number.NaN, "—"],
  ])("formatPrice(%s) = %s", (price, text) => {
    expect(formatPrice(price)).toBe(text);
  });

  it.each([
    [7123.4, 3, "7,123.400"],
    [7123.4, 0, "7,123"],
    [-1000, 2, "-1,000.00"],
    [-0.0004, 3, "0.000"],
    [100, 3, "100.000"],
  ])("formatFixed(%s, %s) = %s", (value, decimals, text) => {
    expect(formatFixed(value, decimals)).toBe(text);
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
