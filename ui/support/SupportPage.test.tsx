import { act, fireEvent, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { ApiError } from "../vendor/apiError";
import type { ContactLinks } from "../vendor/apiTypes";
import { SupportProvider } from "./SupportContext";
import { fakeDeps, fakeDesk, type FakeDesk } from "./supportFakes";
import { SupportPage } from "./SupportPage";
import { SupportPageDepsContext, type SupportPageDeps } from "./supportPageDeps";

interface Setup {
  desk?: FakeDesk;
  contacts?: ContactLinks | null;
}

function renderPage({ desk = fakeDesk(), contacts = {} }: Setup = {}) {
  const deps = fakeDeps(desk);
  const pageDeps: SupportPageDeps = {
    metaContacts: vi.fn(async () => contacts),
    openExternal: vi.fn(),
  };
  const view = render(
    <SupportProvider deps={deps}>
      <SupportPageDepsContext.Provider value={pageDeps}>
        <SupportPage />
      </SupportPageDepsContext.Provider>
    </SupportProvider>,
  );
  const poll = () => act(async () => deps.timers.tick());
  return { ...view, desk, deps, pageDeps, poll, user: userEvent.setup() };
}

const messageInput = () => screen.getByRole("textbox", { name: "Message" });
const bubbles = () => screen.queryAllByTestId("support-message");
const thread = () => screen.findByRole("log", { name: "Messages" });

function setVisibility(state: "visible" | "hidden") {
  Object.defineProperty(document, "visibilityState", { value: state, configurable: true });
  document.dispatchEvent(new Event("visibilitychange"));
}

afterEach(() => {
  setVisibility("visible");
  vi.unstubAllGlobals();
});

describe("conversation list", () => {
  it("selects the first conversation on opening and marks it read", async () => {
    const desk = fakeDesk();
    const older = desk.addConversation("Deposits");
    desk.reply(older, "A".repeat(41));
    const newer = desk.addConversation("Withdrawals");
    desk.reply(newer, "Your withdrawal is on its way");
    const { user } = renderPage({ desk });

    const list = await screen.findByRole("list");
    const items = within(list).getAllByRole("button");
    expect(items.map((b) => b.textContent)).toEqual(["WithdrawalsYour withdrawal is on its way1", `Deposits${"A".repeat(40)}…1`]);
    expect(await screen.findByRole("heading", { name: "Withdrawals" })).toBeInTheDocument();
    expect(desk.api.supportMarkRead).toHaveBeenCalledWith(newer);
    expect(await within(list).findByRole("button", { name: /^Withdrawals/, current: true })).not.toHaveTextContent("1");

    await user.click(within(list).getByRole("button", { name: /^Deposits/ }));
    expect(desk.api.supportMarkRead).toHaveBeenLastCalledWith(older);
  });

  it.each([
    ["no conversations", () => fakeDesk(), "No conversations yet", "Start a new conversation using the + button."],
    [
      "an empty conversation",
      () => {
        const desk = fakeDesk();
        desk.addConversation("Hello");
        return desk;
      },
      "No messages yet",
      "Send a message and our team will reply here.",
    ],
  ])("shows what to do with %s", async (_name, makeDesk, listText, chatText) => {
    renderPage({ desk: makeDesk() });
    expect(await screen.findByText(listText)).toBeInTheDocument();
    expect(await screen.findByText(chatText)).toBeInTheDocument();
  });
});

describe("reading while open", () => {
  it("marks a support message read when it arrives in the open conversation", async () => {
    const desk = fakeDesk();
    const id = desk.addConversation("Deposits");
    const { poll } = renderPage({ desk });
    await screen.findByRole("heading", { name: "Deposits" });
    expect(desk.api.supportMarkRead).toHaveBeenCalledTimes(1);

    desk.reply(id, "We are looking into it");
    await poll();
    expect(await within(await thread()).findByText("We are looking into it")).toBeInTheDocument();
    expect(desk.api.supportMarkRead).toHaveBeenCalledTimes(2);
    expect(screen.getByRole("button", { name: /^Deposits/ })).not.toHaveTextContent(/1$/);
  });

  it("waits until the page is visible again before marking", async () => {
    const desk = fakeDesk();
    const id = desk.addConversation("Deposits");
    const { poll } = renderPage({ desk });
    await screen.findByRole("heading", { name: "Deposits" });
    act(() => setVisibility("hidden"));
    desk.reply(id, "Still there?");
    await poll();
    await within(await thread()).findByText("Still there?");
    expect(desk.api.supportMarkRead).toHaveBeenCalledTimes(1);
    await act(async () => setVisibility("visible"));
    expect(desk.api.supportMarkRead).toHaveBeenCalledTimes(2);
  });

  it("does not mark for messages in other conversations", async () => {
    const desk = fakeDesk();
    const other = desk.addConversation("Other");
    desk.addConversation("Deposits");
    const { poll } = renderPage({ desk });
    await screen.findByRole("heading", { name: "Deposits" });
    desk.reply(other, "Elsewhere");
    await poll();
    expect(await screen.findByRole("button", { name: /^OtherElsewhere1/ })).toBeInTheDocument();
    expect(desk.api.supportMarkRead).toHaveBeenCalledTimes(1);
  });
});

describe("sending", () => {
  async function opened() {
    const desk = fakeDesk();
    const id = desk.addConversation("Deposits");
    const page = renderPage({ desk });
    await screen.findByRole("heading", { name: "Deposits" });
    return { ...page, id };
  }

  it("sends the trimmed text with Enter, empties the input and shows the message", async () => {
    const { desk, user, id } = await opened();
    await user.type(messageInput(), "  Hello there  {Enter}");
    expect(desk.api.supportSend).toHaveBeenCalledWith(id, "Hello there", null);
    expect(await within(await thread()).findByText("Hello there")).toBeInTheDocument();
    expect(messageInput()).toHaveValue("");
    expect(screen.getByRole("img", { name: "Delivered" })).toBeInTheDocument();
  });

  it("does not send blanks or on Shift+Enter", async () => {
    const { desk, user } = await opened();
    await user.type(messageInput(), "   {Enter}");
    expect(screen.getByRole("button", { name: "Send" })).toBeDisabled();
    await user.type(messageInput(), "line{Shift>}{Enter}{/Shift}");
    expect(desk.api.supportSend).not.toHaveBeenCalled();
  });

  it("disables the input while sending and sends once", async () => {
    const { desk, user } = await opened();
    const release = desk.hold("supportSend");
    await user.type(messageInput(), "Once");
    fireEvent.keyDown(messageInput(), { key: "Enter" });
    fireEvent.keyDown(messageInput(), { key: "Enter" });
    expect(messageInput()).toBeDisabled();
    await act(async () => release());
    expect(desk.api.supportSend).toHaveBeenCalledTimes(1);
    expect(messageInput()).toBeEnabled();
  });

  it.each([
    ["the server's message", new ApiError("Message too long", "too_long", 400, null), "Message too long"],
    ["a fallback", new TypeError("boom"), "Could not send your message"],
  ])("shows %s when sending fails and keeps the text", async (_name, error, text) => {
    const { desk, user } = await opened();
    desk.failNext("supportSend", error);
    await user.type(messageInput(), "Hello{Enter}");
    expect(await screen.findByRole("alert")).toHaveTextContent(text);
    expect(messageInput()).toHaveValue("Hello");
  });
});

describe("replying", () => {
  it("quotes the chosen message above the input, sends its id, and shows the quote in the bubble", async () => {
    const desk = fakeDesk();
    const id = desk.addConversation("Deposits");
    const question = desk.reply(id, `Which account? ${"x".repeat(60)}`);
    const { user } = renderPage({ desk });
    await within(await thread()).findByText(question.body);

    await user.click(screen.getByRole("button", { name: "Reply" }));
    const box = screen.getByLabelText("Replying to");
    expect(box).toHaveTextContent(`Support${question.body}`);
    await user.type(messageInput(), "The real one{Enter}");
    expect(desk.api.supportSend).toHaveBeenCalledWith(id, "The real one", question.id);
    expect(screen.queryByLabelText("Replying to")).not.toBeInTheDocument();

    const quote = await screen.findByRole("button", { name: /^Support/ });
    expect(quote).toHaveTextContent(`Support${question.body.slice(0, 60)}…`);
    const target = document.getElementById(`msg-${question.id}`) as HTMLElement;
    target.scrollIntoView = vi.fn();
    await user.click(quote);
    expect(target.scrollIntoView).toHaveBeenCalledWith({ behavior: "smooth", block: "center" });
    expect(target).toHaveClass("highlighted");
  });

  it.each([
    [49, false],
    [50, true],
    [200, true],
  ])("a swipe of %i px selects the reply: %s", async (distance, selects) => {
    const desk = fakeDesk();
    desk.reply(desk.addConversation("Deposits"), "Swipe me");
    renderPage({ desk });
    await within(await thread()).findByText("Swipe me");
    const [bubble] = bubbles();
    if (bubble === undefined) throw new Error("no bubble");
    fireEvent.touchStart(bubble, { touches: [{ clientX: 10 }] });
    fireEvent.touchMove(bubble, { touches: [{ clientX: 10 + distance }] });
    expect(bubble.style.transform).toBe(`translateX(${Math.min(distance, 70)}px)`);
    fireEvent.touchEnd(bubble);
    expect(bubble.style.transform).toBe("translateX(0px)");
    expect(screen.queryByLabelText("Replying to") !== null).toBe(selects);
  });
});

describe("new conversation", () => {
  it("creates once however often Enter is pressed, then selects it", async () => {
    const { desk, user } = renderPage();
    await screen.findByText("No conversations yet");
    await user.click(screen.getByRole("button", { name: "New conversation" }));
    const title = screen.getByRole("textbox", { name: "Conversation title" });
    expect(title).toHaveFocus();
    expect(screen.getByRole("button", { name: "Create conversation" })).toBeDisabled();
    await user.type(title, "Bonus");
    const release = desk.hold("supportConversationCreate");
    fireEvent.keyDown(title, { key: "Enter" });
    fireEvent.keyDown(title, { key: "Enter" });
    fireEvent.click(screen.getByRole("button", { name: "Create conversation" }));
    await act(async () => release());
    expect(desk.api.supportConversationCreate).toHaveBeenCalledTimes(1);
    expect(await screen.findByRole("heading", { name: "Bonus" })).toBeInTheDocument();
    expect(screen.queryByRole("textbox", { name: "Conversation title" })).not.toBeInTheDocument();
  });

  it.each([
    [new ApiError("Title too long", "too_long", 400, null), "Title too long"],
    [new Error("boom"), "Could not create conversation"],
  ])("shows why creating failed (%#)", async (error, text) => {
    const { desk, user } = renderPage();
    await user.click(await screen.findByRole("button", { name: "New conversation" }));
    desk.failNext("supportConversationCreate", error);
    await user.type(screen.getByRole("textbox", { name: "Conversation title" }), "Bonus{Enter}");
    expect(await screen.findByRole("alert")).toHaveTextContent(text);
  });
});

describe("renaming", () => {
  async function editing() {
    const desk = fakeDesk();
    desk.addConversation("Deposits");
    const page = renderPage({ desk });
    await screen.findByRole("heading", { name: "Deposits" });
    await page.user.click(screen.getByRole("button", { name: "Rename conversation" }));
    const field = screen.getByRole("textbox", { name: "Conversation title" });
    expect(field).toHaveValue("Deposits");
    return { ...page, field };
  }

  it("renames with Enter, once", async () => {
    const { desk, user, field } = await editing();
    await user.clear(field);
    await user.type(field, "Deposit question{Enter}");
    expect(await screen.findByRole("heading", { name: "Deposit question" })).toBeInTheDocument();
    expect(desk.api.supportConversationRename).toHaveBeenCalledTimes(1);
  });

  it("leaves the title as it is when the new one is blank", async () => {
    const { desk, user, field } = await editing();
    await user.clear(field);
    await user.type(field, "   ");
    fireEvent.blur(field);
    expect(screen.getByRole("heading", { name: "Deposits" })).toBeInTheDocument();
    expect(desk.api.supportConversationRename).not.toHaveBeenCalled();
  });

  it("shows why renaming failed", async () => {
    const { desk, user, field } = await editing();
    desk.failNext("supportConversationRename");
    await user.type(field, "!{Enter}");
    expect(await screen.findByRole("alert")).toHaveTextContent("Support is unavailable");
  });
});

describe("other ways to reach us", () => {
  it("offers the present links in a fixed order and opens them outside", async () => {
    const { user, pageDeps } = renderPage({
      contacts: { whatsapp: "https://wa.me/1", telegram: "https://t.me/varnel_support", email: "mailto:help@varnel.local" },
    });
    const card = await screen.findByRole("region", { name: "Other ways to reach us" });
    expect(
      within(card)
        .getAllByRole("button")
        .map((b) => b.textContent),
    ).toEqual(["Telegram", "Email", "WhatsApp"]);
    await user.click(within(card).getByRole("button", { name: "Email" }));
    expect(pageDeps.openExternal).toHaveBeenCalledWith("mailto:help@varnel.local");
  });

  it.each([[{}], [null]])("shows no card without links (%j)", async (contacts) => {
    const { pageDeps } = renderPage({ contacts });
    await screen.findByText("No conversations yet");
    await act(async () => {});
    expect(pageDeps.metaContacts).toHaveBeenCalledTimes(1);
    expect(screen.queryByRole("region", { name: "Other ways to reach us" })).not.toBeInTheDocument();
  });
});

describe("narrow window", () => {
  it("shows the list or the chat, with a way back", async () => {
    vi.stubGlobal("matchMedia", (query: string) => ({
      matches: true,
      media: query,
      addEventListener: () => {},
      removeEventListener: () => {},
    }));
    const desk = fakeDesk();
    desk.addConversation("Deposits");
    const { user } = renderPage({ desk });
    await user.click(await screen.findByRole("button", { name: /^Deposits/ }));
    expect(screen.queryByRole("heading", { name: "Conversations" })).not.toBeInTheDocument();
    expect(screen.getByRole("heading", { name: "Deposits" })).toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "Back to conversations" }));
    expect(screen.getByRole("heading", { name: "Conversations" })).toBeInTheDocument();
    expect(screen.queryByRole("region", { name: "Chat" })).not.toBeInTheDocument();
  });
});
