// Placeholder until the page is built.

export function BroadcastsPage() {
  return <div className="card console-muted">Loading…</div>;
}
