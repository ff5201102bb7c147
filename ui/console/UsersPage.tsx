// The console's users page: a searchable, paged list of every account, and one account's detail
// in its place when a row is chosen. The list keeps its search and page while a detail is open.

import { useCallback, useState } from "react";
import type { AdminUsersAnswer } from "../vendor/apiTypesAdmin";
import { ConsoleTable, ErrorLine, LOADING_TEXT, Pager, RoleBadge, SearchField, StateBadge } from "./ConsoleParts";
import { useConsoleDeps } from "./consoleDeps";
import { formatServerTime } from "./consoleFormat";
import { UserDetail } from "./UserDetail";
import { usePagedList } from "./usePagedList";
import "./users.css";

const COLUMNS = ["Name", "Email", "Role", "Country", "Last active", "Status"];

export function UsersPage() {
  const { api } = useConsoleDeps();
  const load = useCallback((search: string, page: number) => api.adminUsers(search, page), [api]);
  const list = usePagedList<AdminUsersAnswer>(load, "Could not load users.");
  const [openId, setOpenId] = useState<number | null>(null);
  const { reload } = list;
  const back = useCallback(() => setOpenId(null), []);

  if (openId !== null) return <UserDetail userId={openId} onBack={back} onChanged={reload} />;

  const { answer } = list;
  return (
    <section className="card" aria-label="Users">
      <div className="console-head">
        <div className="card-title">Users</div>
        <SearchField value={list.search} onChange={list.setSearch} />
      </div>
      <ErrorLine text={list.error} />
      <ConsoleTable
        columns={COLUMNS}
        rows={answer === null ? null : answer.users}
        loading={list.error === null ? LOADING_TEXT : null}
        empty="No users found"
        rowKey={(u) => u.id}
        onOpen={(u) => setOpenId(u.id)}
      >
        {(u) => (
          <>
            <td>{u.name}</td>
            <td>{u.email}</td>
            <td>
              <RoleBadge role={u.role} />
            </td>
            <td>{u.country_name || "Unknown"}</td>
            <td>{formatServerTime(u.last_active)}</td>
            <td>
              <StateBadge value={u.status} />
            </td>
          </>
        )}
      </ConsoleTable>
      {answer !== null && (
        <Pager
          page={list.page}
          pages={list.pages}
          total={answer.total}
          perPage={answer.per_page}
          noun="user"
          onPage={list.setPage}
        />
      )}
    </section>
  );
}
