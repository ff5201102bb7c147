// Placeholder until the page is built.

export function CataloguePage() {
  return <div className="card console-muted">Loading…</div>;
}
