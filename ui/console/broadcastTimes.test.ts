import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { editedTime, localFields, wireTime } from "./broadcastTimes";

// Berlin: an hour east of UTC in winter, two in summer, and an hour that happens twice in October.
const zone = process.env.TZ;
beforeAll(() => {
  process.env.TZ = "Europe/Berlin";
});
afterAll(() => {
  // Assigning undefined would store the text "undefined".
  if (zone === undefined) delete process.env.TZ;
  else process.env.TZ = zone;
});

describe("broadcast times", () => {
  it.each([
    ["a winter time", "2026-01-15 09:30:00", { date: "2026-01-15", time: "10:30" }],
    ["a summer time", "2026-07-01 22:15:00", { date: "2026-07-02", time: "00:15" }],
    ["no time", null, { date: "", time: "" }],
    ["a text that is no time", "soon", { date: "", time: "" }],
  ])("shows %s from the server in local fields", (_, stored, fields) => {
    expect(localFields(stored)).toEqual(fields);
  });

  it.each([
    ["a local date and time", { date: "2026-01-15", time: "10:30" }, "2026-01-15T09:30"],
    ["a summer date and time", { date: "2026-07-02", time: "00:15" }, "2026-07-01T22:15"],
    ["a date without a time, as the local midnight", { date: "2026-03-01", time: "" }, "2026-02-28T23:00"],
    ["a time without a date, as none", { date: "", time: "08:00" }, null],
    ["nothing, as none", { date: "", time: "" }, null],
    ["a date that does not exist, as none", { date: "2026-02-31", time: "10:00" }, null],
  ])("sends %s in UTC", (_, fields, wire) => {
    expect(wireTime({ ...editedTime(null), ...fields })).toBe(wire);
  });

  it.each([
    ["a plain time", "2026-01-15 09:30:00", "2026-01-15T09:30"],
    ["a time with seconds", "2026-01-15 09:30:45", "2026-01-15T09:30:45"],
    // 02:30 local happens at 00:30 and at 01:30 UTC that night; the stored one goes back.
    ["the second 02:30 of the night the clocks go back", "2026-10-25 01:30:00", "2026-10-25T01:30"],
    ["the first 02:30 of that night", "2026-10-25 00:30:00", "2026-10-25T00:30"],
  ])("sends %s back unchanged when its fields are untouched", (_, stored, wire) => {
    expect(wireTime(editedTime(stored))).toBe(wire);
  });

  it("converts a changed time, and a time changed and changed back is the stored one again", () => {
    const opened = editedTime("2026-01-15 09:30:45");
    expect(wireTime({ ...opened, time: "11:00" })).toBe("2026-01-15T10:00");
    expect(wireTime({ ...opened, date: "" })).toBeNull();
    expect(wireTime({ ...opened, time: "10:30" })).toBe("2026-01-15T09:30:45");
  });
});
