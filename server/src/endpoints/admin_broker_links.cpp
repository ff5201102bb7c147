// Operator console, broker connections page: the links of Varnel accounts to broker accounts,
// their history, and resetting the reconnection attempts or removing a link.
#include "admin_gate.hpp"
#include "app.hpp"
#include "endpoints.hpp"

namespace varnel {

namespace {

// Lets an operator find a user's broker link, look at its history and step in when the user is
// stuck. Each user's link is read as one row of deriv_bindings, whose status and attempts_used the
// two POST handlers change, while deriv_log holds the history that detail shows. Both changes go
// the same way: open a transaction, read the current row through binding_of, update it, write an
// audit entry with the old and new values, then commit. This constant only serves to work out the
// attempts remaining in detail.
constexpr int64_t k_allowed_reconnects = 3;
constexpr int64_t k_log_limit = 100;

// One page of links with the total number of matches. A NULL pattern switches the filter off;
// otherwise it is matched without regard to case against full name, email and broker login.
HttpResponse connections(Context& ctx) {
  const Paging p = read_paging(ctx);
  auto& c = ctx.db();
  // Shared by the count and the page query so that the total always fits the rows. It holds four
  // placeholders, which is why both calls bind the pattern four times; a new condition here needs
  // a new argument in both.
  const std::string from =
      " FROM deriv_bindings b JOIN users u ON u.id = b.user_id WHERE (CAST(? AS TEXT) IS NULL OR "
      "lower(TRIM(u.first_name || ' ' "
      "|| u.last_name)) LIKE lower(?) ESCAPE '\\' OR lower(u.email) LIKE lower(?) ESCAPE '\\' OR "
      "lower(b.deriv_loginid) LIKE lower(?) ESCAPE '\\')";
  auto count = c.query("SELECT COUNT(*)" + from, p.pattern, p.pattern, p.pattern, p.pattern);
  count.next();
  const int64_t total = count.i64(0);
  count.run();
  nlohmann::json rows = nlohmann::json::array();
  // user_id breaks ties between links created at the same time, so that a row does not move
  // between pages from one request to the next.
  auto s = c.query(
      "SELECT b.user_id, TRIM(u.first_name || ' ' || u.last_name), u.email, b.deriv_loginid, "
      "b.last_real_balance, "
      "b.last_real_currency, b.last_demo_balance, b.last_sync_at, b.attempts_used, b.status" +
          from + " ORDER BY b.created_at DESC, b.user_id DESC LIMIT ? OFFSET ?",
      p.pattern, p.pattern, p.pattern, p.pattern, Paging::per_page, p.offset());
  while (s.next())
    rows.push_back({{"user_id", s.i64(0)},
                    {"name", s.text(1)},
                    {"email", s.text(2)},
                    {"deriv_loginid", s.text(3)},
                    {"last_real_balance", s.j_num(4)},
                    {"last_real_currency", s.j_text(5)},
                    {"last_demo_balance", s.j_num(6)},
                    {"last_sync_at", s.j_time(7)},
                    {"reconnect_attempts_used", s.i64(8)},
                    {"status", s.text(9)}});
  auto out = p.answer(total);
  out["connections"] = std::move(rows);
  return ok(out);
}

// A user without a link is not an error here: binding stays null, used stays 0, and the history is
// still listed.
HttpResponse detail(Context& ctx) {
  const User u = target_user_from_query(ctx);
  auto& c = ctx.db();
  nlohmann::json binding = nullptr;
  int64_t used = 0;
  auto b = c.query("SELECT deriv_loginid, status, attempts_used FROM deriv_bindings WHERE user_id = ?", u.id);
  if (b.next()) {
    binding = {{"deriv_loginid", b.text(0)}, {"status", b.text(1)}};
    used = b.i64(2);
  }
  b.run();
  nlohmann::json log = nlohmann::json::array();
  auto s = c.query(
      "SELECT id, deriv_loginid, action, result, created_at FROM deriv_log WHERE user_id = ? ORDER BY id "
      "DESC "
      "LIMIT ?",
      u.id, k_log_limit);
  while (s.next())
    log.push_back({{"id", s.i64(0)},
                   {"deriv_loginid", s.text(1)},
                   {"action", s.text(2)},
                   {"result", s.text(3)},
                   {"created_at", s.j_time(4)}});
  // Remaining attempts never go below zero: 2 used leave 1, and 5 used give 0 rather than -2.
  return ok({{"user", {{"name", u.name()}, {"email", u.email}}},
             {"binding", binding},
             {"attempts_used", used},
             {"attempts_remaining", std::max<int64_t>(0, k_allowed_reconnects - used)},
             {"log", log}});
}

// The row as it stood before a change; the handlers take the audit entry's old value from it.
struct Binding {
  std::string loginid, status;
  int64_t used = 0;
};

// Fails with 404 when there is no row, so the callers can go straight on to their update.
Binding binding_of(Connection& c, int64_t user_id) {
  auto s =
      c.query("SELECT deriv_loginid, status, attempts_used FROM deriv_bindings WHERE user_id = ?", user_id);
  if (!s.next()) fail(404, "binding_not_found", "This user has no Deriv account bound");
  return {s.text(0), s.text(1), s.i64(2)};
}

// Only the counter goes back to 0; the status stays as it is. The row is read before the update
// because the audit entry needs the old count.
HttpResponse reset_attempts(Context& ctx) {
  const User u = target_user_from_body(ctx);
  auto& c = ctx.db();
  Transaction tx(c);
  const auto b = binding_of(c, u.id);
  c.exec("UPDATE deriv_bindings SET attempts_used = 0, updated_at = ? WHERE user_id = ?", ctx.now(), u.id);
  audit(ctx, {"deriv_reset_attempts",
              "user:" + std::to_string(u.id),
              u.id,
              {{"deriv_loginid", b.loginid}, {"old", b.used}, {"new", 0}}});
  tx.commit();
  return ok();
}

// The user may then link any broker account; the history keeps the old one.
HttpResponse unbind(Context& ctx) {
  const User u = target_user_from_body(ctx);
  auto& c = ctx.db();
  Transaction tx(c);
  const auto b = binding_of(c, u.id);
  // A second unbind stops here, so it adds neither another history row nor another audit entry.
  if (b.status == "unbound_by_admin") fail(409, "already_unbound", "This Deriv account is already unbound");
  // The row is marked, not deleted: it keeps the login and the attempts used, and still appears in
  // connections.
  c.exec("UPDATE deriv_bindings SET status = 'unbound_by_admin', updated_at = ? WHERE user_id = ?", ctx.now(),
         u.id);
  c.exec(
      "INSERT INTO deriv_log (user_id, deriv_loginid, action, result, created_at) VALUES (?, ?, "
      "'unbound_by_admin', 'success', ?)",
      u.id, b.loginid, ctx.now());
  audit(ctx, {"deriv_unbind",
              "user:" + std::to_string(u.id),
              u.id,
              {{"deriv_loginid", b.loginid}, {"old", b.status}, {"new", "unbound_by_admin"}}});
  tx.commit();
  return ok();
}

}  // namespace

void register_admin_broker_link_routes(App& app) {
  auto& r = app.router();
  r.add("GET", "/api/admin/deriv/connections", Access::admin, connections);
  r.add("GET", "/api/admin/deriv/connection/detail", Access::admin, detail);
  r.add("POST", "/api/admin/deriv/reset_attempts", Access::admin, reset_attempts);
  r.add("POST", "/api/admin/deriv/unbind", Access::admin, unbind);
}

}  // namespace varnel
