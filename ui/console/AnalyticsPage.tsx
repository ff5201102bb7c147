// Placeholder until the page is built.

export function AnalyticsPage() {
  return <div className="card console-muted">Loading…</div>;
}
