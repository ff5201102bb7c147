// The head of a user's detail: who they are, and the operator's controls over the account —
// viewing the application as them, the role and the suspension, and for another operator the
// right to remove operators.

import { SelectBox } from "../shell/SelectBox";
import type { UserRole } from "../vendor/apiTypes";
import type { AdminUserDetail } from "../vendor/apiTypesAdmin";
import { RoleBadge, StateBadge } from "./ConsoleParts";
import { formatServerTime } from "./consoleFormat";
import { impersonateTooltip, initials, ROLE_OPTIONS, SELF_HINT } from "./userActions";

export function UserHeaderCard({
  user,
  self,
  busy,
  onImpersonate,
  onRole,
  onSuspend,
  onOperatorRights,
}: {
  user: AdminUserDetail["user"];
  self: boolean;
  busy: boolean;
  onImpersonate: () => void;
  onRole: (role: UserRole) => void;
  onSuspend: () => void;
  onOperatorRights: () => void;
}) {
  const active = user.status === "active";
  return (
    <section className="card users-head" aria-label="User">
      <div className="users-identity">
        <div className="avatar avatar-lg" aria-hidden="true">
          {initials(user.name)}
        </div>
        <div className="users-who">
          <h2 className="users-name">{user.name}</h2>
          <div className="console-muted">
            {user.email} · joined {formatServerTime(user.created_at)}
          </div>
          <div className="users-badges">
            <StateBadge value={user.status} />
            <RoleBadge role={user.role} />
            {user.country_name && <span className="badge">{user.country_name}</span>}
            {user.role === "admin" && user.manages_operators && <span className="badge badge-amber">Manages operators</span>}
          </div>
        </div>
      </div>
      <div className="users-controls">
        <button
          type="button"
          className="btn users-view-as"
          disabled={busy || user.role === "admin"}
          title={impersonateTooltip(user)}
          onClick={onImpersonate}
        >
          <i className="ti ti-eye" aria-hidden="true" /> Login as user
        </button>
        <SelectBox
          aria-label="Role"
          className="users-role"
          value={user.role}
          disabled={busy || self}
          onChange={(e) => onRole(String(e.target.value) as UserRole)}
        >
          {ROLE_OPTIONS.map((option) => (
            <option key={option.value} value={option.value}>
              {option.label}
            </option>
          ))}
        </SelectBox>
        <button type="button" className="btn" disabled={busy || self} onClick={onSuspend}>
          <i className={`ti ${active ? "ti-ban" : "ti-check"}`} aria-hidden="true" /> {active ? "Suspend" : "Unsuspend"}
        </button>
        {user.role === "admin" && !self && (
          <button type="button" className="btn" disabled={busy} onClick={onOperatorRights}>
            <i className="ti ti-shield-lock" aria-hidden="true" />{" "}
            {user.manages_operators ? "Stop managing operators" : "Allow managing operators"}
          </button>
        )}
        {self && <div className="console-muted users-self-hint">{SELF_HINT}</div>}
      </div>
    </section>
  );
}
