import { describe, expect, it } from "vitest";
import { csvField, dealsCsv, exportFileName, isoUtc, ordersCsv, sessionsCsv } from "./csvExport";
import type { Deal } from "./deals";

const BOM = "\uFEFF";

describe("csvField", () => {
  it.each([
    { value: "Boom 500", field: "Boom 500" },
    { value: 'The "big" one', field: '"The ""big"" one"' },
    { value: "Boom, 500", field: '"Boom, 500"' },
    { value: "two\nlines", field: '"two\nlines"' },
    { value: "two\r\nlines", field: '"two\r\nlines"' },
    { value: "Crash 1000 ✓ ü", field: "Crash 1000 ✓ ü" },
    { value: "=SUM(A1)", field: "'=SUM(A1)" },
    { value: "", field: "" },
    { value: null, field: "" },
    { value: 3, field: "3" },
    { value: { number: "-1.50" }, field: "-1.50" },
  ])("$value", ({ value, field }) => {
    expect(csvField(value)).toBe(field);
  });
});

describe("exported files", () => {
  const time = Date.UTC(2026, 11, 16, 4, 33, 21, 456);

  it("writes times in ISO 8601 UTC", () => {
    expect(isoUtc(time)).toBe("2026-12-16T04:33:21Z");
  });

  it("lists sessions with one header row, CRLF lines and plain amounts", () => {
    const text = sessionsCsv(
      [
        { time, symbol: 'Boom "500", fast\nline', trades: 3, result: -1234.5 },
        { time: time - 60_000, symbol: "Crash 300", trades: 1, result: -0.001 },
      ],
      "USD",
    );
    expect(text).toBe(
      BOM +
        "Time (UTC),Market,Trades,Result,Currency\r\n" +
        '2026-12-16T04:33:21Z,"Boom ""500"", fast\nline",3,-1234.50,USD\r\n' +
        "2026-12-16T04:32:21Z,Crash 300,1,0.00,USD\r\n",
    );
    // The text is UTF-8 when encoded, the byte order mark included.
    expect([...new TextEncoder().encode(text).slice(0, 3)]).toEqual([0xef, 0xbb, 0xbf]);
  });

  it("lists orders as filled at market", () => {
    expect(ordersCsv([{ time, symbol: "Boom 500", trades: 4, result: 2 }])).toBe(
      BOM + "Time (UTC),Market,Filled,Total,Type,Status\r\n2026-12-16T04:33:21Z,Boom 500,4,4,market,FILLED\r\n",
    );
  });

  it("lists deals with prices, the profit on out deals only, and the currency", () => {
    const base = { tradeId: "123", symbol: "Boom 500", stake: 10 };
    const deals: Deal[] = [
      { ...base, key: "123:out", side: "sell", direction: "out", price: 5002.25, time, pl: -0.75 },
      { ...base, key: "123:in", side: "buy", direction: "in", price: null, time: time - 1000, pl: null },
    ];
    expect(dealsCsv(deals, "EUR").split("\r\n")).toEqual([
      BOM + "Time (UTC),Contract,Market,Side,Direction,Stake,Price,Profit,Currency",
      "2026-12-16T04:33:21Z,123,Boom 500,sell,out,10.00,5002.2500,-0.75,EUR",
      "2026-12-16T04:33:20Z,123,Boom 500,buy,in,10.00,,,EUR",
      "",
    ]);
  });

  it("names the file by list, period and local day", () => {
    expect(exportFileName("deals", "week", new Date(2026, 11, 16, 23, 59).getTime())).toBe("varnel-deals-week-2026-12-16.csv");
    expect(exportFileName("sessions", "today", new Date(2027, 0, 2, 0, 1).getTime())).toBe(
      "varnel-sessions-today-2027-01-02.csv",
    );
  });
});
