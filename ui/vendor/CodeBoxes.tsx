// Six one-digit boxes holding one code. Digits move focus forward, Backspace in an empty box moves
// it back, an emptied box closes the gap, and several digits at once fill the whole code.

import { useRef, type ClipboardEvent, type KeyboardEvent } from "react";
import { CODE_LENGTH, editCode } from "./codeInput";

export function CodeBoxes({
  value,
  onChange,
  disabled,
}: {
  value: string;
  onChange: (code: string) => void;
  disabled?: boolean;
}) {
  const boxes = useRef<(HTMLInputElement | null)[]>([]);

  const focus = (index: number) => {
    const box = boxes.current[index];
    box?.focus();
    box?.select();
  };

  const apply = (index: number, text: string) => {
    const edit = editCode(value, index, text);
    if (edit.code !== value) onChange(edit.code);
    focus(edit.focus);
  };

  const onKeyDown = (index: number) => (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === "Backspace" && (value[index] ?? "") === "" && index > 0) {
      event.preventDefault();
      focus(index - 1);
    }
  };

  const onPaste = (index: number) => (event: ClipboardEvent<HTMLInputElement>) => {
    event.preventDefault();
    apply(index, event.clipboardData.getData("text"));
  };

  return (
    <div className="code-boxes" role="group" aria-label="6-digit code">
      {Array.from({ length: CODE_LENGTH }, (_, index) => (
        <input
          key={index}
          ref={(el) => {
            boxes.current[index] = el;
          }}
          className="input code-box num"
          inputMode="numeric"
          autoComplete={index === 0 ? "one-time-code" : "off"}
          aria-label={`Digit ${index + 1}`}
          disabled={disabled}
          value={value[index] ?? ""}
          onChange={(event) => {
            const text = event.target.value;
            // A box already holding a digit receives the old digit plus the typed one.
            const current = value[index] ?? "";
            const typed = current !== "" && text.length === 2 && text.includes(current) ? text.replace(current, "") : text;
            apply(index, typed);
          }}
          onKeyDown={onKeyDown(index)}
          onPaste={onPaste(index)}
          onFocus={(event) => event.target.select()}
        />
      ))}
    </div>
  );
}
