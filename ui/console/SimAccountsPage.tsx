// Placeholder until the page is built.

export function SimAccountsPage() {
  return <div className="card console-muted">Loading…</div>;
}
