// A styled drop-down that takes <option> children like a native select. The trigger shows the
// chosen option's label (values compared as text) or the placeholder; the list closes on a choice,
// on Escape and on a mouse press outside.

import {
  Children,
  isValidElement,
  useEffect,
  useId,
  useRef,
  useState,
  type CSSProperties,
  type KeyboardEvent,
  type ReactNode,
} from "react";

export type SelectValue = string | number;

export interface SelectChangeEvent {
  target: { value: SelectValue };
}

export interface SelectBoxProps {
  value: SelectValue | null | undefined;
  onChange: (event: SelectChangeEvent) => void;
  children: ReactNode;
  style?: CSSProperties;
  disabled?: boolean;
  placeholder?: string;
  className?: string;
  "aria-label"?: string;
}

interface OptionEntry {
  value: SelectValue;
  label: ReactNode;
  disabled: boolean;
}

interface OptionProps {
  value?: SelectValue;
  children?: ReactNode;
  disabled?: boolean;
}

function readOptions(children: ReactNode): OptionEntry[] {
  const options: OptionEntry[] = [];
  Children.forEach(children, (child) => {
    if (!isValidElement<OptionProps>(child)) return;
    const { value, children: label, disabled } = child.props;
    const resolved = value ?? (typeof label === "string" || typeof label === "number" ? label : "");
    options.push({ value: resolved, label: label ?? String(resolved), disabled: disabled === true });
  });
  return options;
}

export function SelectBox({
  value,
  onChange,
  children,
  style,
  disabled = false,
  placeholder,
  className,
  "aria-label": ariaLabel,
}: SelectBoxProps) {
  const [open, setOpen] = useState(false);
  const [highlight, setHighlight] = useState(-1);
  const root = useRef<HTMLDivElement>(null);
  const listId = useId();
  const options = readOptions(children);
  const currentIndex = value === null || value === undefined ? -1 : options.findIndex((o) => String(o.value) === String(value));
  const current = currentIndex >= 0 ? options[currentIndex] : undefined;

  useEffect(() => {
    if (!open) return;
    const onPress = (event: MouseEvent) => {
      if (root.current !== null && event.target instanceof Node && !root.current.contains(event.target)) setOpen(false);
    };
    document.addEventListener("mousedown", onPress);
    return () => document.removeEventListener("mousedown", onPress);
  }, [open]);

  useEffect(() => {
    if (disabled) setOpen(false);
  }, [disabled]);

  const openList = () => {
    setHighlight(currentIndex);
    setOpen(true);
  };

  const choose = (option: OptionEntry) => {
    if (option.disabled) return;
    setOpen(false);
    onChange({ target: { value: option.value } });
  };

  const step = (from: number, direction: 1 | -1): number => {
    for (let i = 1; i <= options.length; i++) {
      const index = (from + direction * i + options.length * 2) % options.length;
      if (options[index]?.disabled === false) return index;
    }
    return from;
  };

  const onKeyDown = (event: KeyboardEvent) => {
    if (disabled) return;
    if (event.key === "Escape") {
      if (open) {
        event.stopPropagation();
        setOpen(false);
      }
      return;
    }
    if (event.key === "ArrowDown" || event.key === "ArrowUp") {
      event.preventDefault();
      if (!open) {
        openList();
        return;
      }
      setHighlight((h) => step(h < 0 ? (event.key === "ArrowDown" ? -1 : 0) : h, event.key === "ArrowDown" ? 1 : -1));
      return;
    }
    if (open && (event.key === "Enter" || event.key === " ")) {
      const option = options[highlight];
      if (option !== undefined) {
        event.preventDefault();
        choose(option);
      }
    }
  };

  return (
    <div
      ref={root}
      className={`cselect${open ? " open" : ""}${disabled ? " disabled" : ""}${className ? ` ${className}` : ""}`}
      style={style}
      onKeyDown={onKeyDown}
    >
      <button
        type="button"
        className="cselect-trigger"
        disabled={disabled}
        aria-haspopup="listbox"
        aria-expanded={open}
        aria-controls={open ? listId : undefined}
        aria-label={ariaLabel}
        onClick={() => (open ? setOpen(false) : openList())}
      >
        <span className={`cselect-value${current === undefined ? " placeholder" : ""}`}>
          {current?.label ?? placeholder ?? ""}
        </span>
        <i className="ti ti-chevron-down" aria-hidden="true" />
      </button>
      {open && (
        <div className="cselect-list" role="listbox" id={listId} aria-label={ariaLabel}>
          {options.map((option, index) => (
            <div
              key={String(option.value)}
              role="option"
              aria-selected={index === currentIndex}
              aria-disabled={option.disabled || undefined}
              className={`cselect-option${index === currentIndex ? " active" : ""}${option.disabled ? " disabled" : ""}${index === highlight ? " highlighted" : ""}`}
              onMouseEnter={() => setHighlight(index)}
              onClick={() => choose(option)}
            >
              {option.label}
            </div>
          ))}
        </div>
      )}
    </div>
  );
}
