// Placeholder until the page is built.

export function UsersPage() {
  return <div className="card console-muted">Loading…</div>;
}
