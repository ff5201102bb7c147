// The settings page's most recent operator actions, as the server recorded them.

import type { AdminSettingsAnswer } from "../vendor/apiTypesAdmin";
import { EmptyRow } from "./ConsoleParts";
import { formatServerTime } from "./consoleFormat";
import { SettingsCard } from "./SettingsCards";

export function AdminActivityCard({ audit }: { audit: AdminSettingsAnswer["recent_audit"] }) {
  return (
    <SettingsCard title="Recent admin activity" wide>
      <div className="console-table-wrap">
        <table className="console-table" aria-label="Recent admin activity">
          <thead>
            <tr>
              <th>Admin</th>
              <th>Action</th>
              <th>Target</th>
              <th>Details</th>
              <th>Date</th>
            </tr>
          </thead>
          <tbody>
            {audit.length === 0 ? (
              <EmptyRow columns={5}>No admin actions logged yet</EmptyRow>
            ) : (
              audit.map((entry) => (
                <tr key={entry.id}>
                  <td>{entry.admin_email}</td>
                  <td>{entry.action}</td>
                  <td>{entry.target}</td>
                  <td className="settings-details">{entry.details}</td>
                  <td>{formatServerTime(entry.created_at)}</td>
                </tr>
              ))
            )}
          </tbody>
        </table>
      </div>
    </SettingsCard>
  );
}
