import { ApiError } from "../vendor/apiError";
import { fakeDeps, fakeDesk, type FakeDesk } from "./supportFakes";
import { MUTE_KEY, SUPPORT_POLL_MS, SupportStore } from "./supportStore";

function setUp(muted?: "1" | "0") {
  if (muted !== undefined) localStorage.setItem(MUTE_KEY, muted);
  const desk = fakeDesk();
  const deps = fakeDeps(desk);
  const store = new SupportStore(deps);
  return { desk, deps, store, conversation: desk.addConversation("Deposits") };
}

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("support poll", () => {
  it("polls at once and then on every interval until stopped", async () => {
    const { desk, deps, store } = setUp();
    const stop = store.start();
    expect(desk.api.supportPoll).toHaveBeenCalledTimes(1);
    deps.timers.tick();
    expect(desk.api.supportPoll).toHaveBeenCalledTimes(2);
    stop();
    expect(deps.timers.running()).toBe(0);
    expect(SUPPORT_POLL_MS).toBe(5000);
  });

  it("never sounds for messages already there at the first poll, and sounds once per poll for new ones", async () => {
    const { desk, deps, store, conversation } = setUp();
    desk.reply(conversation, "Welcome");
    await store.poll();
    expect(store.getState().unreadCount).toBe(1);
    expect(deps.play).not.toHaveBeenCalled();

    await store.poll();
    expect(deps.play).not.toHaveBeenCalled();

    desk.reply(conversation, "One");
    desk.reply(conversation, "Two");
    await store.poll();
    expect(deps.play).toHaveBeenCalledTimes(1);
    expect(deps.play).toHaveBeenCalledWith("receive");
    expect(store.getState().messages.map((m) => m.body)).toEqual(["Welcome", "One", "Two"]);
    expect(store.getState().unreadCount).toBe(3);
  });

  it("does not sound for the user's own messages", async () => {
    const { desk, deps, store, conversation } = setUp();
    await store.poll();
    await desk.api.supportSend(conversation, "Hello", null);
    await store.poll();
    expect(deps.play).not.toHaveBeenCalled();
  });

  it("keeps everything as it was when a poll fails, and is primed only by a poll that answered", async () => {
    const { desk, deps, store, conversation } = setUp();
    desk.reply(conversation, "Old");
    desk.failNext("supportPoll");
    await store.poll();
    expect(store.getState()).toMatchObject({ messages: [], unreadCount: 0 });
    await store.poll();
    expect(deps.play).not.toHaveBeenCalled();
    expect(store.getState().unreadCount).toBe(1);
  });

  it("reads absent members as an empty list and no unread messages", async () => {
    const { desk, store, conversation } = setUp();
    desk.reply(conversation, "Old");
    await store.poll();
    desk.api.supportPoll.mockResolvedValueOnce({});
    await store.poll();
    expect(store.getState()).toMatchObject({ messages: [], unreadCount: 0 });
  });

  it("drops the answer of an older poll that arrives after a newer one", async () => {
    const { desk, deps, store, conversation } = setUp();
    await store.poll();
    const release = desk.hold("supportPoll");
    const older = store.poll();
    await flush();
    desk.reply(conversation, "New");
    await store.poll();
    expect(store.getState().messages).toHaveLength(1);
    // The held poll now answers with the list as it was before the reply.
    release();
    await older;
    expect(store.getState().messages.map((m) => m.body)).toEqual(["New"]);
    expect(store.getState().unreadCount).toBe(1);
    expect(deps.play).toHaveBeenCalledTimes(1);
  });
});

describe("conversations", () => {
  it("drops an older conversation list that arrives after a newer one", async () => {
    const { desk, store } = setUp();
    const release = desk.hold("supportConversations");
    const older = store.refreshConversations();
    await flush();
    desk.addConversation("Withdrawals");
    await store.refreshConversations();
    release();
    await older;
    expect(store.getState().conversations.map((c) => c.title)).toEqual(["Withdrawals", "Deposits"]);
  });

  it("creates and renames, then reloads the list; failures reach the caller", async () => {
    const { desk, store, conversation } = setUp();
    const created = await store.createConversation("Bonus");
    expect(created.title).toBe("Bonus");
    expect(store.getState().conversations.map((c) => c.title)).toEqual(["Bonus", "Deposits"]);
    await store.renameConversation(conversation, "Deposit question");
    expect(store.getState().conversations.map((c) => c.title)).toEqual(["Bonus", "Deposit question"]);

    desk.failNext("supportConversationCreate");
    await expect(store.createConversation("Again")).rejects.toBeInstanceOf(ApiError);
    await expect(store.renameConversation(999, "Nope")).rejects.toThrow("No such conversation");
  });

  it("ignores a failed list load", async () => {
    const { desk, store } = setUp();
    await store.refreshConversations();
    desk.failNext("supportConversations");
    await store.refreshConversations();
    expect(store.getState().conversations).toHaveLength(1);
  });
});

describe("sending and reading", () => {
  async function sent(desk: FakeDesk, store: SupportStore, conversation: number) {
    await store.poll();
    return store.send(conversation, "Hello", null);
  }

  it("plays the send sound, then polls and reloads the list, and returns the stored message", async () => {
    const { desk, deps, store, conversation } = setUp();
    const message = await sent(desk, store, conversation);
    expect(message).toMatchObject({ direction: "out", body: "Hello", conversation_id: conversation });
    expect(deps.play).toHaveBeenCalledWith("send");
    expect(store.getState().messages).toHaveLength(1);
    expect(store.getState().conversations[0]?.preview).toBe("Hello");
  });

  it("passes a failed send to the caller without sound or reload", async () => {
    const { desk, deps, store, conversation } = setUp();
    await store.poll();
    desk.failNext("supportSend");
    await expect(store.send(conversation, "Hello", null)).rejects.toThrow("Support is unavailable");
    expect(deps.play).not.toHaveBeenCalled();
    expect(desk.api.supportPoll).toHaveBeenCalledTimes(1);
    expect(desk.api.supportConversations).not.toHaveBeenCalled();
  });

  it("marks read, then polls the lower unread count; a failed mark is ignored", async () => {
    const { desk, store, conversation } = setUp();
    desk.reply(conversation, "Hi");
    await store.poll();
    desk.failNext("supportMarkRead");
    await expect(store.markRead(conversation)).resolves.toBeUndefined();
    expect(store.getState().unreadCount).toBe(1);
    await store.markRead(conversation);
    expect(store.getState().unreadCount).toBe(0);
    expect(store.getState().conversations[0]?.unread_count).toBe(0);
  });
});

describe("sound setting", () => {
  it("silences both sounds when muted, and stores the setting", async () => {
    const { desk, deps, store, conversation } = setUp();
    await store.poll();
    store.setMuted(true);
    expect(localStorage.getItem(MUTE_KEY)).toBe("1");
    desk.reply(conversation, "Hi");
    await store.poll();
    await store.send(conversation, "Hello", null);
    expect(deps.play).not.toHaveBeenCalled();
    store.setMuted(false);
    expect(localStorage.getItem(MUTE_KEY)).toBe("0");
  });

  it.each([
    ["1", true],
    ["0", false],
    [undefined, false],
  ] as const)("starts muted=%s as %s", (stored, muted) => {
    expect(setUp(stored).store.getState().muted).toBe(muted);
  });
});
