// Placeholder until the page is built.

export function OverviewPage() {
  return <div className="card console-muted">Loading…</div>;
}
