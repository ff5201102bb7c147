// Answers of the users page's server calls for its tests: a list page and one user's detail.

import type { AdminUserDetail, AdminUserRow, AdminUsersAnswer } from "../vendor/apiTypesAdmin";

export function userRow(id: number, extra: Partial<AdminUserRow> = {}): AdminUserRow {
  return {
    id,
    name: `User ${id}`,
    email: `user${id}@example.com`,
    role: "user",
    country_name: "Malta",
    last_active: null,
    status: "active",
    ...extra,
  };
}

export function usersPage(users: AdminUserRow[], total = users.length, page = 1): AdminUsersAnswer {
  return { users, total, per_page: 25, page };
}

export function userDetail(extra: Partial<AdminUserDetail> = {}, user: Partial<AdminUserDetail["user"]> = {}): AdminUserDetail {
  return {
    user: {
      id: 7,
      name: "ada trader",
      email: "ada@example.com",
      created_at: "2025-01-31 14:05:00",
      status: "active",
      role: "user",
      country_name: "Malta",
      ...user,
    },
    deriv_binding: null,
    deriv_attempts_used: 0,
    sessions: [],
    sim_account: null,
    audit: [],
    ...extra,
  };
}
