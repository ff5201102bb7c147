import { act, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { StrictMode } from "react";
import { Sidebar } from "../shell/Sidebar";
import { useShellState } from "../shell/ShellStateContext";
import { ShellHarness } from "../shell/testHarness";
import { ToastStack } from "../shell/ToastStack";
import { SupportProvider, useSupport } from "./SupportContext";
import { fakeDeps, fakeDesk } from "./supportFakes";
import { MUTE_KEY } from "./supportStore";

function MuteSwitch() {
  const { muted, setMuted } = useSupport();
  const { toast } = useShellState();
  return (
    <>
      <button type="button" onClick={() => setMuted(!muted)}>
        {muted ? "Unmute" : "Mute"}
      </button>
      <button type="button" onClick={() => toast("Synced.", "good", { sound: true })}>
        Notify
      </button>
    </>
  );
}

function renderShell() {
  const desk = fakeDesk();
  const deps = fakeDeps(desk);
  const toastSound = vi.fn();
  render(
    <StrictMode>
      <ShellHarness>
        <SupportProvider deps={deps}>
          <Sidebar open={false} onNavigate={() => {}} onCopyVersion={() => {}} />
          <MuteSwitch />
          <ToastStack play={toastSound} />
        </SupportProvider>
      </ShellHarness>
    </StrictMode>,
  );
  return { desk, deps, toastSound, poll: () => act(async () => deps.timers.tick()), user: userEvent.setup() };
}

const supportNav = () =>
  within(screen.getByRole("navigation", { name: "Main navigation" })).getByRole("button", { name: /Support/ });

describe("support context in the shell", () => {
  it("shows the unread count on the sidebar until it falls to 0", async () => {
    const { desk, poll } = renderShell();
    const id = desk.addConversation("Deposits");
    desk.reply(id, "One");
    desk.reply(id, "Two");
    await poll();
    expect(supportNav()).toHaveTextContent("Support2");
    await act(async () => desk.api.supportMarkRead(id));
    await poll();
    expect(supportNav()).toHaveTextContent(/^Support$/);
  });

  it("polls from mount, once per interval, also in strict mode", async () => {
    const { desk, deps, poll } = renderShell();
    await act(async () => {});
    const atMount = desk.api.supportPoll.mock.calls.length;
    expect(atMount).toBeGreaterThanOrEqual(1);
    expect(deps.timers.running()).toBe(1);
    await poll();
    expect(desk.api.supportPoll).toHaveBeenCalledTimes(atMount + 1);
  });

  it("silences notification sounds with the support mute, and keeps the setting", async () => {
    const { user, toastSound } = renderShell();
    await user.click(screen.getByRole("button", { name: "Mute" }));
    expect(localStorage.getItem(MUTE_KEY)).toBe("1");
    await user.click(screen.getByRole("button", { name: "Notify" }));
    expect(toastSound).not.toHaveBeenCalled();
    await user.click(screen.getByRole("button", { name: "Unmute" }));
    await user.click(screen.getByRole("button", { name: "Notify" }));
    expect(toastSound).toHaveBeenCalledWith("receive");
  });
});
