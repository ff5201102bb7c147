import { describe, expect, it, vi } from "vitest";
import { deferred } from "../test/deferred";
import { createServerJournal } from "./serverJournal";

describe("server journal", () => {
  it("replaces the list on every load, keeps it when a load fails, and tells its listeners", async () => {
    const answers = [{ sessions: [{ time: 1 }] }, { sessions: [{ time: 2 }, { time: 1 }] }];
    const fetchLog = vi.fn(async () => {
      const next = answers.shift();
      if (!next) throw new Error("offline");
      return next;
    });
    const journal = createServerJournal(fetchLog);
    const listener = vi.fn();
    journal.subscribe(listener);
    await journal.reload();
    await journal.reload();
    expect(journal.get()).toEqual([{ time: 2 }, { time: 1 }]);
    await expect(journal.reload()).rejects.toThrow("offline");
    expect(journal.get()).toHaveLength(2);
    expect(listener).toHaveBeenCalledTimes(2);
  });

  it("drops an answer that arrives after the list was cleared for another user", async () => {
    const pending = deferred<{ sessions: unknown[] }>();
    const journal = createServerJournal(() => pending.promise);
    const load = journal.reload();
    journal.clear();
    pending.resolve({ sessions: [{ time: 1, symbol: "someone else's" }] });
    await load;
    expect(journal.get()).toEqual([]);
  });
});
