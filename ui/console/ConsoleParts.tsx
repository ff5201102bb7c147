// Small parts every console page shares: the search field, the pager with its line, the empty row
// of a table, the error line, status and role badges, session results and the dialog frame.

import type { ReactNode } from "react";
import { useEscapeKey } from "../shell/useEscapeKey";
import { isGain, pageLine } from "./consoleFormat";

export const LOADING_TEXT = "Loading…";

export function SearchField({ value, onChange }: { value: string; onChange: (text: string) => void }) {
  return (
    <input
      className="input console-search"
      type="search"
      placeholder="Search by name or email…"
      aria-label="Search by name or email"
      value={value}
      onChange={(e) => onChange(e.target.value)}
    />
  );
}

/** The pager (only when the rows exceed one page) and the line below the table. */
export function Pager({
  page,
  pages,
  total,
  perPage,
  noun,
  onPage,
}: {
  page: number;
  pages: number;
  total: number;
  perPage: number;
  noun: string;
  onPage: (page: number) => void;
}) {
  return (
    <div className="console-pager">
      {total > perPage && (
        <div className="console-pager-buttons">
          <button type="button" className="btn btn-sm" disabled={page <= 1} onClick={() => onPage(page - 1)}>
            Previous
          </button>
          <button type="button" className="btn btn-sm" disabled={page >= pages} onClick={() => onPage(page + 1)}>
            Next
          </button>
        </div>
      )}
      <span className="console-muted">{pageLine(page, pages, total, noun)}</span>
    </div>
  );
}

/** The grey centred line of an empty table. */
export function EmptyRow({ columns, children }: { columns: number; children: ReactNode }) {
  return (
    <tr>
      <td colSpan={columns} className="console-empty">
        {children}
      </td>
    </tr>
  );
}

export function ErrorLine({ text }: { text: string | null }) {
  if (text === null || text === "") return null;
  return (
    <div className="console-error" role="alert">
      {text}
    </div>
  );
}

/** Green for the good state ("active", "success"), red otherwise. */
export function StateBadge({ value, good = "active" }: { value: string; good?: string }) {
  return <span className={`badge ${value === good ? "badge-buy" : "badge-sell"}`}>{value}</span>;
}

export function RoleBadge({ role }: { role: string }) {
  if (role === "admin") return <span className="badge badge-amber">admin</span>;
  if (role === "demo") return <span className="badge badge-blue">Demo</span>;
  return <span className="badge">{role}</span>;
}

export function BotSkuBadge({ sku }: { sku: string | null | undefined }) {
  if (sku === null || sku === undefined || sku === "") return null;
  return <span className="badge badge-amber console-sku">{sku}</span>;
}

/** A session result or balance in the buy colour at 0 or more, else the sell colour. */
export function ResultText({ amount, children }: { amount: number | string | null | undefined; children: ReactNode }) {
  return <span className={isGain(amount) ? "console-gain" : "console-loss"}>{children}</span>;
}

/** A dialog over a backdrop, at most 640 pixels wide; a click on the backdrop or Escape closes it. */
export function ConsoleDialog({ label, onClose, children }: { label: string; onClose: () => void; children: ReactNode }) {
  useEscapeKey(onClose);
  return (
    <div className="modal-backdrop" data-testid="console-dialog-backdrop" onClick={onClose}>
      <div
        className="modal console-dialog"
        role="dialog"
        aria-modal="true"
        aria-label={label}
        onClick={(e) => e.stopPropagation()}
      >
        {children}
      </div>
    </div>
  );
}

/**
 * A console table: headings, then one row per entry, or a single grey line while loading (`rows`
 * null; a null `loading` shows no line) or when there are none. Rows with `onOpen` open on a click
 * or Enter.
 */
export function ConsoleTable<T>({
  label,
  columns,
  rows,
  empty,
  loading = LOADING_TEXT,
  rowKey,
  onOpen,
  children,
}: {
  label?: string;
  columns: readonly string[];
  rows: readonly T[] | null;
  empty: ReactNode;
  loading?: ReactNode;
  rowKey: (row: T) => string | number;
  onOpen?: (row: T) => void;
  /** The cells of one row. */
  children: (row: T) => ReactNode;
}) {
  let body: ReactNode;
  if (rows === null) body = loading === null ? null : <EmptyRow columns={columns.length}>{loading}</EmptyRow>;
  else if (rows.length === 0) body = <EmptyRow columns={columns.length}>{empty}</EmptyRow>;
  else {
    body = rows.map((row) => (
      <tr
        key={rowKey(row)}
        className={onOpen ? "console-row" : undefined}
        tabIndex={onOpen ? 0 : undefined}
        onClick={onOpen ? () => onOpen(row) : undefined}
        onKeyDown={
          onOpen
            ? (e) => {
                if (e.key === "Enter") onOpen(row);
              }
            : undefined
        }
      >
        {children(row)}
      </tr>
    ));
  }
  return (
    <div className="console-table-wrap">
      <table className="console-table" aria-label={label}>
        <thead>
          <tr>
            {columns.map((c) => (
              <th key={c}>{c}</th>
            ))}
          </tr>
        </thead>
        <tbody>{body}</tbody>
      </table>
    </div>
  );
}
