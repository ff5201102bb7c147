// Shown at the top of the main column while an operator views the application as another user.

import type { ShellUser } from "./shellSeams";

function display(user: ShellUser | null): string {
  return user?.name?.trim() || user?.email || "";
}

export function ImpersonationBanner({
  user,
  admin,
  onReturn,
}: {
  user: ShellUser | null;
  admin: ShellUser;
  onReturn: () => void;
}) {
  return (
    <div className="imp-banner" role="status">
      <i className="ti ti-eye" aria-hidden="true" />
      <span>
        Viewing as <b>{display(user)}</b> — you are logged in as admin <b>{display(admin)}</b>
      </span>
      <button type="button" className="btn btn-sm" onClick={onReturn}>
        Return to Admin
      </button>
    </div>
  );
}
