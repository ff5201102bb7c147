// The console's "Broadcasts" page: the announcements users see on their dashboard, each switched on
// or off from its row, and the editor that writes one in place of the list.

import { useCallback, useState } from "react";
import type { AdminBroadcast } from "../vendor/apiTypesAdmin";
import { BroadcastEditor } from "./BroadcastEditor";
import { useConsoleDeps } from "./consoleDeps";
import { formatServerTime } from "./consoleFormat";
import { EmptyRow, ErrorLine, StateBadge } from "./ConsoleParts";
import { useLatestLoad } from "./useLatestLoad";
import "./activity.css";

export const LOAD_FAILED_TEXT = "Could not load broadcasts.";

const TYPE_BADGE: Record<string, string> = { promo: "badge-amber", alert: "badge-sell", update: "badge-blue" };

/** The window in the operator's local time: "start → end", "Anytime" and "No end" where open. */
export function windowText(b: Pick<AdminBroadcast, "starts_at" | "ends_at">): string {
  const start = b.starts_at ? formatServerTime(b.starts_at) : "Anytime";
  const end = b.ends_at ? formatServerTime(b.ends_at) : "No end";
  return `${start} → ${end}`;
}

function BroadcastRow({
  broadcast,
  toggling,
  onEdit,
  onToggle,
}: {
  broadcast: AdminBroadcast;
  toggling: boolean;
  onEdit: () => void;
  onToggle: () => void;
}) {
  const toggleLabel = broadcast.active ? `Switch off ${broadcast.title}` : `Switch on ${broadcast.title}`;
  return (
    <tr>
      <td>
        <span className={`badge ${TYPE_BADGE[broadcast.type] ?? ""}`}>{broadcast.type}</span>
      </td>
      <td>{broadcast.title}</td>
      <td>{windowText(broadcast)}</td>
      <td>
        <StateBadge value={broadcast.active ? "active" : "inactive"} />
      </td>
      <td>{broadcast.read_count}</td>
      <td className="console-actions">
        <button
          type="button"
          className="icon-btn icon-btn-sm"
          title="Edit"
          aria-label={`Edit ${broadcast.title}`}
          onClick={onEdit}
        >
          <i className="ti ti-pencil" aria-hidden="true" />
        </button>
        <button
          type="button"
          className="icon-btn icon-btn-sm"
          title={broadcast.active ? "Switch off" : "Switch on"}
          aria-label={toggleLabel}
          aria-pressed={broadcast.active}
          disabled={toggling}
          onClick={onToggle}
        >
          <i className={`ti ${broadcast.active ? "ti-toggle-right" : "ti-toggle-left"}`} aria-hidden="true" />
        </button>
      </td>
    </tr>
  );
}

export function BroadcastsPage() {
  const { api } = useConsoleDeps();
  const [editing, setEditing] = useState<{ broadcast: AdminBroadcast | null } | null>(null);
  const [toggling, setToggling] = useState<ReadonlySet<number>>(new Set());
  const load = useCallback(async () => (await api.adminBroadcasts())?.broadcasts ?? [], [api]);
  const list = useLatestLoad(load, LOAD_FAILED_TEXT);

  const toggle = async (b: AdminBroadcast) => {
    setToggling((s) => new Set(s).add(b.id));
    try {
      await api.adminBroadcastToggle(b.id, !b.active);
      list.reload();
    } catch {
      // The row keeps its state; the operator can try again.
    } finally {
      setToggling((s) => {
        const next = new Set(s);
        next.delete(b.id);
        return next;
      });
    }
  };

  if (editing !== null) {
    return (
      <BroadcastEditor
        broadcast={editing.broadcast}
        onCancel={() => setEditing(null)}
        onSaved={() => {
          setEditing(null);
          list.reload();
        }}
      />
    );
  }

  const broadcasts = list.value ?? [];
  return (
    <section className="card" aria-labelledby="console-broadcasts-title">
      <div className="console-head">
        <h2 className="card-title" id="console-broadcasts-title">
          Broadcasts
        </h2>
        <button type="button" className="btn btn-sm btn-primary" onClick={() => setEditing({ broadcast: null })}>
          <i className="ti ti-plus" aria-hidden="true" /> New broadcast
        </button>
      </div>
      <ErrorLine text={list.error} />
      <div className="console-table-wrap">
        <table className="console-table" aria-label="Broadcasts">
          <thead>
            <tr>
              <th>Type</th>
              <th>Title</th>
              <th>Window</th>
              <th>Status</th>
              <th>Reads</th>
              <th>
                <span className="console-sr-only">Actions</span>
              </th>
            </tr>
          </thead>
          <tbody>
            {broadcasts.length === 0 ? (
              <EmptyRow columns={6}>No broadcasts yet</EmptyRow>
            ) : (
              broadcasts.map((b) => (
                <BroadcastRow
                  key={b.id}
                  broadcast={b}
                  toggling={toggling.has(b.id)}
                  onEdit={() => setEditing({ broadcast: b })}
                  onToggle={() => void toggle(b)}
                />
              ))
            )}
          </tbody>
        </table>
      </div>
    </section>
  );
}
