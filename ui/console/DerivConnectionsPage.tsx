// Placeholder until the page is built.

export function DerivConnectionsPage() {
  return <div className="card console-muted">Loading…</div>;
}
