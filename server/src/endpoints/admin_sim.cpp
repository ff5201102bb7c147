// Operator console, simulated accounts: the list, one account with its simulated sessions and
// adjustment history, and the operator's adjustment of login ids and balances.
#include <algorithm>
#include <array>
#include <cmath>

#include "admin_gate.hpp"
#include "app.hpp"
#include "endpoints.hpp"

namespace varnel {

namespace {

// Lists simulated accounts, shows one in detail, and lets an operator adjust its login ids,
// balances and currency. `update` reads the account inside its transaction, compares each member
// sent with that state, writes those that differ, and records them in a single audit row under
// this action name. `detail` filters the audit by the same name, so the history it shows is the
// one `update` writes. A changed name would hide the rows recorded before.
constexpr const char* k_adjust_action = "sim_account_update";

HttpResponse accounts(Context& ctx) {
  const Paging p = read_paging(ctx);
  auto& c = ctx.db();
  // Shared by the count and the page query, so that the total fits the rows listed. Its three
  // placeholders come first in both, ahead of LIMIT and OFFSET.
  const std::string from =
      " FROM sim_accounts a JOIN users u ON u.id = a.user_id WHERE (CAST(? AS TEXT) IS NULL OR "
      "lower(TRIM(u.first_name || ' ' || "
      "u.last_name)) LIKE lower(?) ESCAPE '\\' OR lower(u.email) LIKE lower(?) ESCAPE '\\')";
  auto count = c.query("SELECT COUNT(*)" + from, p.pattern, p.pattern, p.pattern);
  count.next();
  const int64_t total = count.i64(0);
  count.run();
  nlohmann::json rows = nlohmann::json::array();
  // The later of two values: SQLite's two-argument MAX, PostgreSQL's GREATEST.
  const std::string later = c.dialect() == Dialect::postgres ? "GREATEST" : "MAX";
  // COALESCE covers users without a `last_active`: SQLite's MAX returns NULL when either argument
  // is NULL, so with 0 in its place `updated_at` wins.
  auto s = c.query(
      "SELECT a.user_id, TRIM(u.first_name || ' ' || u.last_name), u.email, a.real_loginid, a.demo_loginid, "
      "a.real_balance, a.demo_balance, a.currency, " +
          later + "(COALESCE(u.last_active, 0), a.updated_at), u.role" + from +
          " ORDER BY a.user_id DESC LIMIT ? OFFSET ?",
      p.pattern, p.pattern, p.pattern, Paging::per_page, p.offset());
  while (s.next())
    rows.push_back({{"user_id", s.i64(0)},
                    {"name", s.text(1)},
                    {"email", s.text(2)},
                    {"real_loginid", s.text(3)},
                    {"demo_loginid", s.text(4)},
                    {"real_balance", s.f64(5)},
                    {"demo_balance", s.f64(6)},
                    {"currency", s.text(7)},
                    {"last_activity", s.j_time(8)},
                    {"role", s.text(9)}});
  auto out = p.answer(total);
  out["accounts"] = std::move(rows);
  return ok(out);
}

HttpResponse detail(Context& ctx) {
  const User u = target_user_from_query(ctx);
  auto& c = ctx.db();
  return ok({{"user", {{"name", u.name()}, {"email", u.email}}},
             {"sim_account", sim_account_json(c, u.id)},
             {"sessions", user_sessions_json(c, u.id, true)},
             {"audit", user_audit_json(c, u.id, k_adjust_action)}});
}

bool valid_loginid(std::string_view id) {
  if (id.empty() || id.size() > 32) return false;
  // The ranges are spelled out to admit ASCII letters and digits only, whatever the locale.
  return std::all_of(id.begin(), id.end(), [](char ch) {
    return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9');
  });
}

// Members other than `user_id` are the account's; only those sent are changed, and only those
// whose value differs are written and recorded with their old and new values.
HttpResponse update(Context& ctx) {
  const User u = target_user_from_body(ctx);
  const auto& body = ctx.body();
  static constexpr std::array<std::string_view, 5> k_members = {"real_loginid", "demo_loginid",
                                                                "real_balance", "demo_balance", "currency"};
  // One unknown member refuses the whole request before the transaction opens, so a misspelt name
  // is reported rather than ignored.
  for (const auto& [key, _] : body.items())
    if (key != "user_id" && std::find(k_members.begin(), k_members.end(), key) == k_members.end())
      fail(400, "invalid_field", key + " is not a member of a simulated account");

  auto& c = ctx.db();
  Transaction tx(c);
  auto current = sim_account_json(c, u.id);
  if (current.is_null()) {
    // Only a user with the demo role gets a missing account created here. The creation is part of
    // the open transaction, so it is not committed if a member is refused further down.
    if (u.role != "demo") fail(404, "sim_account_not_found", "This user has no simulated account");
    ensure_sim_account(c, u.id, ctx.now());
    current = sim_account_json(c, u.id);
  }
  nlohmann::json changes = nlohmann::json::object();
  // Checking and writing alternate in this loop, in the order of `k_members`. If the third member
  // is invalid, the first two may already have been written, and only the missing commit keeps
  // them from taking effect.
  for (const auto& member : k_members) {
    const std::string name(member);
    if (!body.contains(name)) continue;
    const auto& v = body[name];
    nlohmann::json next;
    if (name == "real_balance" || name == "demo_balance") {
      if (!v.is_number()) fail(400, "invalid_field", name + " must be a number");
      const double d = v.get<double>();
      if (!std::isfinite(d) || d < 0) fail(400, "invalid_field", name + " must be zero or more");
      // Zero and exactly 1e12 are both accepted.
      if (d > 1e12) fail(400, "invalid_field", name + " is too large");
      next = d;
      // Compared as doubles, so sending 100 for a stored 100.0 counts as no change.
      if (current[name].get<double>() == d) continue;
    } else if (name == "currency") {
      // A value that is not text becomes "" and fails the length test. Lower-case codes such as
      // "usd" are refused, not converted.
      const std::string code = v.is_string() ? v.get<std::string>() : "";
      if (code.size() != 3 ||
          !std::all_of(code.begin(), code.end(), [](char ch) { return ch >= 'A' && ch <= 'Z'; }))
        fail(400, "invalid_field", "currency must be three capital letters");
      next = v;
      if (current[name] == next) continue;
    } else {
      if (!v.is_string() || !valid_loginid(trim(v.get<std::string>())))
        fail(400, "invalid_field", name + " must be 1 to 32 letters or digits");
      // The trimmed form that was checked is also the one compared and stored: " AB12 " becomes
      // "AB12".
      next = trim(v.get<std::string>());
      if (current[name] == next) continue;
    }
    // `current` is not refreshed in the loop, so "old" is the value from before this request.
    changes[name] = {{"old", current[name]}, {"new", next}};
    // `name` is one of the fixed members above, never the caller's text.
    const std::string sql = "UPDATE sim_accounts SET " + name + " = ?, updated_at = ? WHERE user_id = ?";
    // The JSON type chooses how the value is bound: balances as doubles, the other members as
    // text.
    if (next.is_number()) c.exec(sql, next.get<double>(), ctx.now(), u.id);
    else c.exec(sql, next.get<std::string>(), ctx.now(), u.id);
  }
  if (!changes.empty()) audit(ctx, {k_adjust_action, "user:" + std::to_string(u.id), u.id, changes});
  tx.commit();
  // The account is read again after the commit, so the answer shows what is stored. `changed` is 0
  // when the values sent were already in place.
  return ok({{"ok", true}, {"changed", changes.size()}, {"sim_account", sim_account_json(c, u.id)}});
}

}  // namespace

void register_admin_sim_routes(App& app) {
  auto& r = app.router();
  r.add("GET", "/api/admin/sim/accounts", Access::admin, accounts);
  r.add("GET", "/api/admin/sim/account/detail", Access::admin, detail);
  r.add("POST", "/api/admin/sim/account/update", Access::admin, update);
}

}  // namespace varnel
