// The chart page's dialogs: the list of keyboard shortcuts, and the question before all drawings
// of a chart are cleared. Escape or a click on the backdrop closes each without doing anything.
import type { Timeframe } from "./chartConfig";
import { shortcutHelp } from "./shortcuts";
import { ModalDialog } from "../shell/ModalDialog";

export function ChartHelpDialog({ offered, onClose }: { offered: readonly Timeframe[]; onClose: () => void }) {
  return (
    <ModalDialog
      title="Keyboard shortcuts"
      focusFirstAction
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
    </ModalDialog>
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
    <ModalDialog
      title="Clear all drawings?"
      focusFirstAction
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
    </ModalDialog>
  );
}
