// The frame the console's editors share, shown in place of their list: a titled card with "Cancel",
// the error line (brought into view when a save is refused: the save button sits at the foot of a
// long form) and the form.

import { useId, type ReactNode } from "react";
import { ErrorLine } from "./ConsoleParts";
import { useShowError } from "./useShowError";

export function EditorFrame({
  title,
  wide = false,
  error,
  onCancel,
  onSubmit,
  children,
}: {
  title: string;
  wide?: boolean;
  error: string | null;
  onCancel: () => void;
  onSubmit: () => void;
  children: ReactNode;
}) {
  const titleId = useId();
  const errorLine = useShowError(error);
  return (
    <section className={`card console-editor${wide ? " console-editor-wide" : ""}`} aria-labelledby={titleId}>
      <div className="console-head">
        <h2 className="card-title" id={titleId}>
          {title}
        </h2>
        <button type="button" className="btn btn-sm" onClick={onCancel}>
          <i className="ti ti-x" aria-hidden="true" /> Cancel
        </button>
      </div>
      <div ref={errorLine}>
        <ErrorLine text={error} />
      </div>
      <form
        className="console-form"
        onSubmit={(e) => {
          e.preventDefault();
          onSubmit();
        }}
      >
        {children}
      </form>
    </section>
  );
}
