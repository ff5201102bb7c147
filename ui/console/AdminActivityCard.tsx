// The settings page's most recent operator actions, as the server recorded them.

import type { AdminSettingsAnswer } from "../vendor/apiTypesAdmin";
import { ConsoleTable } from "./ConsoleParts";
import { formatServerTime } from "./consoleFormat";
import { SettingsCard } from "./SettingsCards";

export function AdminActivityCard({ audit }: { audit: AdminSettingsAnswer["recent_audit"] }) {
  return (
    <SettingsCard title="Recent admin activity" wide>
      <ConsoleTable
        label="Recent admin activity"
        columns={["Admin", "Action", "Target", "Details", "Date"]}
        rows={audit}
        empty="No admin actions logged yet"
        rowKey={(entry) => entry.id}
      >
        {(entry) => (
          <>
            <td>{entry.admin_email}</td>
            <td>{entry.action}</td>
            <td>{entry.target}</td>
            <td className="settings-details">{entry.details}</td>
            <td>{formatServerTime(entry.created_at)}</td>
          </>
        )}
      </ConsoleTable>
    </SettingsCard>
  );
}
