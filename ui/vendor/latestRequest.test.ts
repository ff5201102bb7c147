import { deferred } from "../test/deferred";
import { LatestRequest } from "./latestRequest";

describe("LatestRequest", () => {
  it("uses only the newest request's answer, whatever order the answers arrive in", async () => {
    const latest = new LatestRequest();
    const older = deferred<string>();
    const newer = deferred<string>();
    const seen: string[] = [];
    const first = latest.run(
      () => older.promise,
      (v) => seen.push(v),
      () => seen.push("failed"),
    );
    const second = latest.run(
      () => newer.promise,
      (v) => seen.push(v),
      () => seen.push("failed"),
    );
    newer.resolve("new");
    await second;
    older.resolve("old");
    await first;
    expect(seen).toEqual(["new"]);
  });

  it("drops the failure of a request that a newer one replaced", async () => {
    const latest = new LatestRequest();
    const older = deferred<string>();
    const failures: unknown[] = [];
    const first = latest.run(
      () => older.promise,
      () => {},
      (e) => failures.push(e),
    );
    await latest.run(
      async () => "fresh",
      () => {},
      (e) => failures.push(e),
    );
    older.reject(new Error("late"));
    await first;
    expect(failures).toEqual([]);
  });

  it("hands on the failure of the newest request", async () => {
    const latest = new LatestRequest();
    const failures: unknown[] = [];
    await latest.run(
      () => Promise.reject(new Error("down")),
      () => {},
      (e) => failures.push(e),
    );
    expect(failures).toEqual([new Error("down")]);
  });
});
