// The console's "Bots" page: the catalogue's bot entries, and the editor that creates or changes
// one in place of the list.

import { useCallback, useState } from "react";
import type { CatalogueEntry } from "../vendor/apiTypes";
import { CatalogueEditor } from "./CatalogueEditor";
import { LIVE_STATUS, statusLabel } from "./catalogueForm";
import { useConsoleDeps } from "./consoleDeps";
import { EmptyRow, ErrorLine, StateBadge } from "./ConsoleParts";
import { useLatestLoad } from "./useLatestLoad";
import "./activity.css";

export const LOAD_FAILED_TEXT = "Could not load bots.";

/** Closed, a new entry, or the entry being edited. */
type Editing = { entry: CatalogueEntry | null } | null;

function EntryRow({ entry, onEdit }: { entry: CatalogueEntry; onEdit: () => void }) {
  return (
    <tr>
      <td>
        <span className="console-bot-name">
          <i
            className={`ti ${entry.icon || "ti-robot"}`}
            style={{ color: entry.accent_color || "var(--amber)" }}
            aria-hidden="true"
          />
          {entry.name}
        </span>
      </td>
      <td>{entry.sku}</td>
      <td>
        <StateBadge value={entry.active ? "active" : "inactive"} />
      </td>
      <td>
        <span className={`badge${entry.status === LIVE_STATUS ? " badge-buy" : ""}`}>{statusLabel(entry.status)}</span>
      </td>
      <td className="console-actions">
        <button type="button" className="btn btn-sm" aria-label={`Edit ${entry.name}`} onClick={onEdit}>
          Edit
        </button>
      </td>
    </tr>
  );
}

export function CataloguePage() {
  const { api } = useConsoleDeps();
  const [editing, setEditing] = useState<Editing>(null);
  const load = useCallback(async () => ((await api.adminProducts())?.products ?? []).filter((p) => p.type === "bot"), [api]);
  const list = useLatestLoad(load, LOAD_FAILED_TEXT);

  if (editing !== null) {
    return (
      <CatalogueEditor
        entry={editing.entry}
        onCancel={() => setEditing(null)}
        onSaved={() => {
          setEditing(null);
          list.reload();
        }}
      />
    );
  }

  const bots = list.value ?? [];
  return (
    <section className="card" aria-labelledby="console-bots-title">
      <div className="console-head">
        <h2 className="card-title" id="console-bots-title">
          Bots
        </h2>
        <button type="button" className="btn btn-sm btn-primary" onClick={() => setEditing({ entry: null })}>
          <i className="ti ti-plus" aria-hidden="true" /> New bot
        </button>
      </div>
      <ErrorLine text={list.error} />
      <div className="console-table-wrap">
        <table className="console-table" aria-label="Bots">
          <thead>
            <tr>
              <th>Name</th>
              <th>Sku</th>
              <th>Active</th>
              <th>Status</th>
              <th>
                <span className="console-sr-only">Actions</span>
              </th>
            </tr>
          </thead>
          <tbody>
            {bots.length === 0 ? (
              <EmptyRow columns={5}>No bots yet</EmptyRow>
            ) : (
              bots.map((entry) => <EntryRow key={entry.sku} entry={entry} onEdit={() => setEditing({ entry })} />)
            )}
          </tbody>
        </table>
      </div>
    </section>
  );
}
