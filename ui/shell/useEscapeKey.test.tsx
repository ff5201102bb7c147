import { fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { describe, expect, it, vi } from "vitest";
import { ModalDialog } from "./ModalDialog";

function Dialog({ title, onDismiss }: { title: string; onDismiss: () => void }) {
  return (
    <ModalDialog title={title} onDismiss={onDismiss} actions={null}>
      <p>{title}</p>
    </ModalDialog>
  );
}

const escape = () => fireEvent.keyDown(document, { key: "Escape" });

describe("Escape", () => {
  it("reaches only what opened last, then what lies under it", () => {
    function Two() {
      const [open, setOpen] = useState({ first: true, second: true });
      return (
        <>
          {open.first && <Dialog title="First" onDismiss={() => setOpen((o) => ({ ...o, first: false }))} />}
          {open.second && <Dialog title="Second" onDismiss={() => setOpen((o) => ({ ...o, second: false }))} />}
        </>
      );
    }
    render(<Two />);
    escape();
    expect(screen.getByRole("dialog", { name: "First" })).toBeInTheDocument();
    expect(screen.queryByRole("dialog", { name: "Second" })).toBeNull();
    escape();
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("leaves a dialog in a hidden screen alone, whenever it opened", () => {
    const hiddenDismiss = vi.fn();
    const shownDismiss = vi.fn();
    const { rerender } = render(
      <>
        <div data-testid="shown">
          <Dialog title="Shown" onDismiss={shownDismiss} />
        </div>
        <div hidden>
          <Dialog title="In a hidden screen" onDismiss={hiddenDismiss} />
        </div>
      </>,
    );
    escape();
    expect(hiddenDismiss).not.toHaveBeenCalled();
    expect(shownDismiss).toHaveBeenCalledTimes(1);

    rerender(
      <div hidden>
        <Dialog title="In a hidden screen" onDismiss={hiddenDismiss} />
      </div>,
    );
    escape();
    expect(hiddenDismiss).not.toHaveBeenCalled();
  });
});
