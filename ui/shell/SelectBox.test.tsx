import { fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { SelectBox, type SelectValue } from "./SelectBox";

function Picker({
  initial,
  onChange = () => {},
  disabled,
}: {
  initial: SelectValue | null;
  onChange?: (v: SelectValue) => void;
  disabled?: boolean;
}) {
  const [value, setValue] = useState<SelectValue | null>(initial);
  return (
    <div>
      <SelectBox
        value={value}
        placeholder="Pick a market"
        disabled={disabled}
        onChange={(e) => {
          setValue(e.target.value);
          onChange(e.target.value);
        }}
      >
        <option value="BOOM300N">Boom 300</option>
        <option value="BOOM500">Boom 500</option>
        <option value="CRASH500" disabled>
          Crash 500
        </option>
        <option value={1000}>Thousand</option>
      </SelectBox>
      <span>outside</span>
    </div>
  );
}

function trigger(): HTMLElement {
  const found = document.querySelector<HTMLElement>(".cselect-trigger");
  if (found === null) throw new Error("no trigger");
  return found;
}

describe("SelectBox", () => {
  it.each([
    [null, "Pick a market"],
    ["BOOM500", "Boom 500"],
    ["1000", "Thousand"],
    ["nope", "Pick a market"],
  ])("value %j shows %j (values compared as text)", (value, label) => {
    const { container } = render(<Picker initial={value} />);
    expect(container.querySelector(".cselect-value")).toHaveTextContent(label);
  });

  it("opens a listbox, marks the current and disabled options, and chooses one", () => {
    const onChange = vi.fn();
    render(<Picker initial="BOOM500" onChange={onChange} />);
    fireEvent.click(trigger());
    const options = screen.getAllByRole("option");
    expect(options.map((o) => o.textContent)).toEqual(["Boom 300", "Boom 500", "Crash 500", "Thousand"]);
    expect(options[1]).toHaveClass("cselect-option", "active");
    expect(options[2]).toHaveClass("disabled");

    fireEvent.click(options[2] as HTMLElement);
    expect(onChange).not.toHaveBeenCalled();
    expect(screen.getByRole("listbox")).toBeInTheDocument();

    fireEvent.click(screen.getByRole("option", { name: "Thousand" }));
    expect(onChange).toHaveBeenCalledWith(1000);
    expect(screen.queryByRole("listbox")).toBeNull();
    expect(trigger()).toHaveTextContent("Thousand");
  });

  it.each([
    ["Escape", (el: HTMLElement) => fireEvent.keyDown(el, { key: "Escape" })],
    ["a press outside", () => fireEvent.mouseDown(screen.getByText("outside"))],
    ["a second click", (el: HTMLElement) => fireEvent.click(el)],
  ])("closes on %s", (_name, close) => {
    render(<Picker initial={null} />);
    fireEvent.click(trigger());
    expect(screen.getByRole("listbox")).toBeInTheDocument();
    close(trigger());
    expect(screen.queryByRole("listbox")).toBeNull();
  });

  it("stays open when pressing inside the list", () => {
    render(<Picker initial={null} />);
    fireEvent.click(trigger());
    fireEvent.mouseDown(screen.getByRole("option", { name: "Boom 300" }));
    expect(screen.getByRole("listbox")).toBeInTheDocument();
  });

  it("chooses with the keyboard, skipping disabled options", () => {
    const onChange = vi.fn();
    render(<Picker initial="BOOM500" onChange={onChange} />);
    const button = trigger();
    fireEvent.keyDown(button, { key: "ArrowDown" });
    fireEvent.keyDown(button, { key: "ArrowDown" });
    fireEvent.keyDown(button, { key: "Enter" });
    expect(onChange).toHaveBeenCalledWith(1000);
  });

  it("does not open while disabled", () => {
    render(<Picker initial={null} disabled />);
    fireEvent.click(trigger());
    expect(screen.queryByRole("listbox")).toBeNull();
  });
});
