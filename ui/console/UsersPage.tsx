// The console's users page: a searchable, paged list of every account, and one account's detail
// in its place when a row is chosen. The list keeps its search and page while a detail is open.

import { useCallback, useState } from "react";
import type { AdminUsersAnswer } from "../vendor/apiTypesAdmin";
import { EmptyRow, ErrorLine, LOADING_TEXT, Pager, RoleBadge, SearchField, StateBadge } from "./ConsoleParts";
import { useConsoleDeps } from "./consoleDeps";
import { formatServerTime } from "./consoleFormat";
import { UserDetail } from "./UserDetail";
import { usePagedList } from "./usePagedList";
import "./users.css";

const COLUMNS = 6;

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
      <div className="console-table-wrap">
        <table className="console-table">
          <thead>
            <tr>
              <th>Name</th>
              <th>Email</th>
              <th>Role</th>
              <th>Country</th>
              <th>Last active</th>
              <th>Status</th>
            </tr>
          </thead>
          <tbody>
            {answer === null ? (
              list.error === null && <EmptyRow columns={COLUMNS}>{LOADING_TEXT}</EmptyRow>
            ) : answer.users.length === 0 ? (
              <EmptyRow columns={COLUMNS}>No users found</EmptyRow>
            ) : (
              answer.users.map((u) => (
                <tr
                  key={u.id}
                  className="console-row"
                  tabIndex={0}
                  onClick={() => setOpenId(u.id)}
                  onKeyDown={(e) => {
                    if (e.key === "Enter") setOpenId(u.id);
                  }}
                >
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
                </tr>
              ))
            )}
          </tbody>
        </table>
      </div>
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
