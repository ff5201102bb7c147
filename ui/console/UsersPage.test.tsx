import { render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it } from "vitest";
import type { AdminUsersAnswer } from "../vendor/apiTypesAdmin";
import { deferred, type Deferred } from "../test/deferred";
import type { ConsoleApi } from "./consoleDeps";
import { ConsoleFixture, fakeConsoleApi, fakeDialogs } from "./testFixture";
import { userDetail, userRow, usersPage } from "./userTestData";
import { UsersPage } from "./UsersPage";

function renderPage(answers: Partial<ConsoleApi>, dialogs = fakeDialogs()) {
  const api = fakeConsoleApi(answers);
  render(
    <ConsoleFixture api={api} dialogs={dialogs}>
      <UsersPage />
    </ConsoleFixture>,
  );
  return api;
}

const usersCard = () => within(screen.getByRole("region", { name: "Users" }));
const bodyRows = () => usersCard().getAllByRole("row").slice(1);

describe("users list", () => {
  it("shows each user with role and status badges, an unknown country, and the page line", async () => {
    renderPage({
      adminUsers: async () =>
        usersPage([
          userRow(3, { role: "admin", name: "Op", email: "op@example.com" }),
          userRow(2, { role: "demo", country_name: null, status: "suspended" }),
          userRow(1),
        ]),
    });
    expect(await usersCard().findByText("op@example.com")).toBeInTheDocument();
    const cells = bodyRows().map((r) =>
      within(r)
        .getAllByRole("cell")
        .map((c) => c.textContent),
    );
    expect(cells).toEqual([
      ["Op", "op@example.com", "admin", "Malta", "—", "active"],
      ["User 2", "user2@example.com", "Demo", "Unknown", "—", "suspended"],
      ["User 1", "user1@example.com", "user", "Malta", "—", "active"],
    ]);
    expect(usersCard().getByText("admin")).toHaveClass("badge-amber");
    expect(usersCard().getByText("Demo")).toHaveClass("badge-blue");
    expect(usersCard().getByText("suspended")).toHaveClass("badge-sell");
    expect(usersCard().getByText("Page 1 of 1 · 3 user(s)")).toBeInTheDocument();
    expect(usersCard().queryByRole("button", { name: "Next" })).toBeNull();
  });

  it.each([
    ["before the first answer", () => new Promise<AdminUsersAnswer>(() => {}), "Loading…"],
    ["with no users", async () => usersPage([]), "No users found"],
    ["after a failed load", async () => Promise.reject(new Error("down")), "Could not load users."],
  ])("reads %s: %s", async (_, adminUsers, text) => {
    renderPage({ adminUsers });
    expect(await usersCard().findByText(text)).toBeInTheDocument();
  });

  it("pages through more users than one page holds", async () => {
    const api = renderPage({ adminUsers: async (_search, page = 1) => usersPage([userRow(page)], 61, page) });
    expect(await usersCard().findByText("Page 1 of 3 · 61 user(s)")).toBeInTheDocument();
    expect(usersCard().getByRole("button", { name: "Previous" })).toBeDisabled();
    await userEvent.click(usersCard().getByRole("button", { name: "Next" }));
    expect(await usersCard().findByText("Page 2 of 3 · 61 user(s)")).toBeInTheDocument();
    expect(api.adminUsers).toHaveBeenLastCalledWith("", 2);
  });

  it("searches from page 1 and shows only the answer to the newest search", async () => {
    const loads: { search: string | null | undefined; page: number; answer: Deferred<AdminUsersAnswer> }[] = [];
    const api = renderPage({
      adminUsers: (search, page = 1) => {
        const answer = deferred<AdminUsersAnswer>();
        loads.push({ search, page, answer });
        return answer.promise;
      },
    });
    loads[0]?.answer.resolve(usersPage([userRow(1), userRow(2)], 61));
    await usersCard().findByText("Page 1 of 3 · 61 user(s)");
    await userEvent.click(usersCard().getByRole("button", { name: "Next" }));
    await userEvent.type(usersCard().getByRole("searchbox", { name: "Search by name or email" }), "ad");
    await waitFor(() => expect(api.adminUsers).toHaveBeenLastCalledWith("ad", 1));
    const [, , forA, forAd] = loads;
    forAd?.answer.resolve(usersPage([userRow(5, { name: "Ada" })]));
    expect(await usersCard().findByText("Ada")).toBeInTheDocument();
    forA?.answer.resolve(usersPage([userRow(6, { name: "Adam" }), userRow(7, { name: "Brad" })]));
    await new Promise((r) => setTimeout(r, 0));
    expect(bodyRows().map((r) => within(r).getAllByRole("cell")[0]?.textContent)).toEqual(["Ada"]);
    expect(forA?.search).toBe("a");
  });

  it("opens a user's detail in place of the list, and returns to the same search", async () => {
    const api = renderPage({
      adminUsers: async (search) => usersPage(search ? [userRow(7, { name: "ada trader" })] : [userRow(1), userRow(7)]),
      adminUserDetail: async () => userDetail(),
    });
    await userEvent.type(await usersCard().findByRole("searchbox", { name: "Search by name or email" }), "ada");
    await userEvent.click(await usersCard().findByText("ada trader"));
    expect(await screen.findByRole("region", { name: "User" })).toHaveTextContent("ada@example.com");
    expect(screen.queryByRole("region", { name: "Users" })).toBeNull();
    expect(api.adminUserDetail).toHaveBeenCalledWith(7);

    await userEvent.click(screen.getByRole("button", { name: "Back to users" }));
    expect(usersCard().getByRole("searchbox", { name: "Search by name or email" })).toHaveValue("ada");
    expect(bodyRows()).toHaveLength(1);
  });

  it("reloads the list after a change made in the detail", async () => {
    const api = renderPage({
      adminUsers: async () => usersPage([userRow(7, { name: "ada trader" })]),
      adminUserDetail: async () => userDetail(),
      adminUserSuspend: async () => ({}),
    });
    await userEvent.click(await usersCard().findByText("ada trader"));
    const loadsBefore = api.adminUsers.mock.calls.length;
    await userEvent.click(await screen.findByRole("button", { name: "Suspend" }));
    await waitFor(() => expect(api.adminUsers.mock.calls.length).toBe(loadsBefore + 1));
  });
});
