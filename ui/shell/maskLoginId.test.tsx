import { act, fireEvent, render, screen } from "@testing-library/react";
import { maskLoginId } from "./maskLoginId";
import { MaskedLoginId } from "./MaskedLoginId";

describe("maskLoginId", () => {
  it.each([
    [undefined, ""],
    ["", ""],
    ["C", "C"],
    ["CR1", "CR1"],
    ["CR12", "CR*2"],
    ["CR1234", "CR***4"],
    ["CR12345", "CR****5"],
    ["CR123456", "CR12*****56"],
    ["CR90000123", "CR90*****23"],
    ["VRTC1234567890", "VRTC*****90"],
  ])("%j → %j", (id, masked) => {
    expect(maskLoginId(id)).toBe(masked);
  });
});

describe("MaskedLoginId", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("reveals for ten seconds, and hides at once when the window loses focus", () => {
    render(<MaskedLoginId id="CR90000123" />);
    expect(screen.getByText("CR90*****23")).toBeInTheDocument();

    fireEvent.click(screen.getByRole("button", { name: "Show Deriv account id" }));
    expect(screen.getByText("CR90000123")).toBeInTheDocument();
    act(() => {
      vi.advanceTimersByTime(9_999);
    });
    expect(screen.getByText("CR90000123")).toBeInTheDocument();
    act(() => {
      vi.advanceTimersByTime(1);
    });
    expect(screen.getByText("CR90*****23")).toBeInTheDocument();

    fireEvent.click(screen.getByRole("button", { name: "Show Deriv account id" }));
    act(() => {
      window.dispatchEvent(new Event("blur"));
    });
    expect(screen.getByText("CR90*****23")).toBeInTheDocument();
  });

  it("pressing the button again hides the id", () => {
    render(<MaskedLoginId id="CR1234" />);
    fireEvent.click(screen.getByRole("button", { name: "Show Deriv account id" }));
    fireEvent.click(screen.getByRole("button", { name: "Hide Deriv account id" }));
    expect(screen.getByText("CR***4")).toBeInTheDocument();
  });
});
