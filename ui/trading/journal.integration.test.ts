// The session journal against the real Varnel server: a session sent twice under its own id is
// kept once, and comes back with that id so the history view can match it with the local record.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startServer, type StandIn } from "../test/standins";
import { ensureLocalStorage, MemoryStorage } from "../vendor/apiMemoryStorage";
import { serverApi, setApiBase, setJwt, type ServerApi } from "../vendor/serverApi";
import { createTradeJournal } from "./journal";
import { mergeJournals } from "./journalMerge";

ensureLocalStorage();

const USER_PASSWORD = "Seed#User123";

let server: StandIn;

beforeAll(async () => {
  server = await startServer(["--user-password", USER_PASSWORD]);
  setApiBase(`${server.httpBase}/api`);
});

afterAll(async () => {
  setApiBase(null);
  setJwt(null);
  await server?.stop();
});

describe("the session journal's server copy", () => {
  it("keeps a session sent twice once, with its id", async () => {
    const auth = await serverApi.login("user@varnel.local", USER_PASSWORD);
    setJwt(auth?.token ?? null);

    // The journal's uploads, so the test can wait for them to settle.
    const uploads: Promise<unknown>[] = [];
    const api: Pick<ServerApi, "sessionLog"> = {
      sessionLog: (...args) => {
        const upload = serverApi.sessionLog(...args);
        uploads.push(upload);
        return upload;
      },
    };
    const storage = new MemoryStorage();
    const journal = createTradeJournal({ storage: () => storage, events: () => null, api });

    const record = { time: Date.now(), symbol: "Boom 500", trades: 3, result: -1.5 };
    journal.appendSession(record);
    const [local] = journal.loadSessions();
    const sessionId = local?.sessionId ?? "";
    expect(sessionId).toMatch(/^[0-9a-f-]{36}$/);
    // The same session handed in again: journalled once here, sent once more to the server.
    journal.appendSession({ ...record, sessionId });
    expect(uploads).toHaveLength(2);
    await Promise.all(uploads);

    const log = await serverApi.getSessionLog();
    expect(log?.sessions).toHaveLength(1);
    expect(log?.sessions[0]).toMatchObject({ symbol: "Boom 500", trades: 3, result: -1.5, sessionId, session_id: sessionId });
    expect(journal.loadSessions()).toHaveLength(1);
    expect(mergeJournals(log?.sessions ?? [], journal.loadSessions())).toHaveLength(1);
  });
});
