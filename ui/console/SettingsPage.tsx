// Placeholder until the page is built.

export function SettingsPage() {
  return <div className="card console-muted">Loading…</div>;
}
