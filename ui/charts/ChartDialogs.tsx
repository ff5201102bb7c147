// The chart page's dialogs: the list of keyboard shortcuts, and the question before all drawings
// of a chart are cleared. Escape or a click on the backdrop closes each without doing anything.
import { useEffect, useId, useRef, type ReactNode } from "react";
import type { Timeframe } from "./chartConfig";
import { shortcutHelp } from "./shortcuts";

function Dialog({
  title,
  onDismiss,
  children,
  actions,
}: {
  title: string;
  onDismiss: () => void;
  children: ReactNode;
  actions: ReactNode;
}) {
  const titleId = useId();
  const boxRef = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") onDismiss();
    };
    document.addEventListener("keydown", onKey);
    return () => document.removeEventListener("keydown", onKey);
  }, [onDismiss]);
  useEffect(() => {
    boxRef.current?.querySelector<HTMLElement>(".modal-actions button")?.focus();
  }, []);
  return (
    <div className="modal-backdrop" onClick={onDismiss}>
      <div
        ref={boxRef}
        className="modal modal-sm"
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        onClick={(e) => e.stopPropagation()}
      >
        <h2 id={titleId} className="modal-title">
          {title}
        </h2>
        {children}
        <div className="modal-actions">{actions}</div>
      </div>
    </div>
  );
}

export function ChartHelpDialog({ offered, onClose }: { offered: readonly Timeframe[]; onClose: () => void }) {
  return (
    <Dialog
      title="Keyboard shortcuts"
      onDismiss={onClose}
      actions={
        <button type="button" className="btn btn-primary" onClick={onClose}>
          Close
        </button>
      }
    >
      <dl className="charts-shortcuts">
        {shortcutHelp(offered).map((line) => (
          <div key={line.keys} className="charts-shortcut">
            <dt>
              <kbd>{line.keys}</kbd>
            </dt>
            <dd>{line.label}</dd>
          </div>
        ))}
      </dl>
    </Dialog>
  );
}

export function ClearDrawingsDialog({
  count,
  chartName,
  onCancel,
  onConfirm,
}: {
  count: number;
  chartName: string;
  onCancel: () => void;
  onConfirm: () => void;
}) {
  return (
    <Dialog
      title="Clear all drawings?"
      onDismiss={onCancel}
      actions={
        <>
          <button type="button" className="btn" onClick={onCancel}>
            Cancel
          </button>
          <button type="button" className="btn btn-sell" onClick={onConfirm}>
            Clear all
          </button>
        </>
      }
    >
      <p className="modal-text">
        {count === 1 ? "The drawing" : `All ${count} drawings`} on {chartName} will be removed. This cannot be undone.
      </p>
    </Dialog>
  );
}
