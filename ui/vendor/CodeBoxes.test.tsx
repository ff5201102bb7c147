import { fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { describe, expect, it } from "vitest";
import { CodeBoxes } from "./CodeBoxes";
import { editCode } from "./codeInput";

function Harness({ initial = "" }: { initial?: string }) {
  const [code, setCode] = useState(initial);
  return (
    <>
      <CodeBoxes value={code} onChange={setCode} />
      <output data-testid="code">{code}</output>
    </>
  );
}

const box = (n: number) => screen.getByLabelText(`Digit ${n}`);
const code = () => screen.getByTestId("code").textContent;

describe("code edits", () => {
  it.each([
    ["a digit in the first box", "", 0, "4", "4", 1],
    ["a digit replaces the box's digit", "123", 1, "9", "193", 2],
    ["a digit past the end appends", "12", 5, "3", "123", 3],
    ["a digit in the sixth box keeps focus there", "12345", 5, "6", "123456", 5],
    ["a letter is dropped", "12", 2, "a", "12", 2],
    ["emptying a box closes the gap", "123456", 2, "", "12456", 2],
    ["several digits become the whole code", "99", 3, "12a3456", "123456", 5],
    ["more than six digits are cut", "", 0, "12345678", "123456", 5],
    ["a short paste focuses its last digit", "999999", 4, "1 2 3", "123", 2],
  ])("%s", (_name, before, index, text, after, focus) => {
    expect(editCode(before, index, text)).toEqual({ code: after, focus });
  });
});

describe("code boxes", () => {
  it("a paste of 12a3456 gives 123456 with focus on the sixth box", () => {
    render(<Harness />);
    fireEvent.paste(box(1), { clipboardData: { getData: () => "12a3456" } });
    expect(code()).toBe("123456");
    expect(box(6)).toHaveFocus();
    expect(box(6)).toHaveValue("6");
  });

  it("typing moves forward and backspace in an empty box moves back", () => {
    render(<Harness />);
    box(1).focus();
    fireEvent.change(box(1), { target: { value: "7" } });
    expect(box(2)).toHaveFocus();
    fireEvent.change(box(2), { target: { value: "x" } });
    expect(code()).toBe("7");
    fireEvent.keyDown(box(2), { key: "Backspace" });
    expect(box(1)).toHaveFocus();
  });

  it("emptying a middle box moves the later digits left", () => {
    render(<Harness initial="123456" />);
    fireEvent.change(box(3), { target: { value: "" } });
    expect(code()).toBe("12456");
    expect(box(6)).toHaveValue("");
  });
});
