// Placeholder until the page is built.

export function ReviewsPage() {
  return <div className="card console-muted">Loading…</div>;
}
