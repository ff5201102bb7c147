// Operator console, users page: the user list and detail, role, suspension, viewing the
// application as a user, demo signals and deletion.
#include <filesystem>

#include "account_status.hpp"
#include "admin_gate.hpp"
#include "app.hpp"
#include "endpoints.hpp"
#include "outbox.hpp"

namespace varnel {

namespace {

// Lists and shows users, and changes their role, access, operator rights and existence. The
// handlers that change another account find the target, refuse the operator's own account, open a
// transaction, read the target again with `fresh`, apply the operator rules, then write, audit and
// commit. A refusal by those rules goes through `refuse_audited`, which commits its audit row
// before it throws, so it must come before other writes in the transaction. Viewing as a user is a
// pair of calls: `impersonate` hands out a token, and `impersonate_end` makes the operator's
// tokens stale.
constexpr int64_t k_detail_sessions = 50;
// Only reported to the console by `user_detail`; nothing in these handlers compares the attempts
// with it.
constexpr int64_t k_allowed_reconnects = 3;

// Relies on the alias `u`, so a query using it must name the users table that way.
constexpr const char* k_name_sql = "TRIM(u.first_name || ' ' || u.last_name)";

HttpResponse users(Context& ctx) {
  const Paging p = read_paging(ctx);
  auto& c = ctx.db();
  // Used for both the count and the page, so the total fits the rows listed. The pattern is bound
  // three times: for the NULL test, the name and the address.
  const std::string where = std::string(" WHERE (CAST(? AS TEXT) IS NULL OR lower(") + k_name_sql +
                            ") LIKE lower(?) ESCAPE '\\' OR lower(u.email) LIKE lower(?) ESCAPE '\\')";
  auto count = c.query("SELECT COUNT(*) FROM users u" + where, p.pattern, p.pattern, p.pattern);
  count.next();
  const int64_t total = count.i64(0);
  count.run();
  nlohmann::json rows = nlohmann::json::array();
  auto s = c.query(std::string("SELECT u.id, ") + k_name_sql +
                       ", u.email, u.role, u.country_name, u.last_active, u.status FROM users u" + where +
                       " ORDER BY u.id DESC LIMIT ? OFFSET ?",
                   p.pattern, p.pattern, p.pattern, Paging::per_page, p.offset());
  while (s.next())
    rows.push_back({{"id", s.i64(0)},
                    {"name", s.text(1)},
                    {"email", s.text(2)},
                    {"role", s.text(3)},
                    {"country_name", s.j_text(4)},
                    {"last_active", s.j_time(5)},
                    {"status", s.text(6)}});
  auto out = p.answer(total);
  out["users"] = std::move(rows);
  return ok(out);
}

}  // namespace

// Kept outside the unnamed namespace because the simulated accounts page calls it too.
nlohmann::json user_sessions_json(Connection& c, int64_t user_id, bool simulated_only) {
  nlohmann::json out = nlohmann::json::array();
  // With `simulated_only` false the first test holds for each row and nothing is filtered; with
  // true only simulated rows remain. The id settles the order of sessions created in the same
  // millisecond.
  auto s = c.query(
      "SELECT id, symbol, bot_sku, trades, result, created_ms FROM session_log WHERE user_id = ? AND (? = 0 "
      "OR simulated = 1) ORDER BY created_ms DESC, id DESC LIMIT ?",
      user_id, simulated_only, k_detail_sessions);
  // `created_ms` is in milliseconds and `utc_text` is given seconds: 1700000000999 / 1000 gives
  // 1700000000, dropping the fraction.
  while (s.next())
    out.push_back({{"id", s.i64(0)},
                   {"symbol", s.text(1)},
                   {"bot_sku", s.j_text(2)},
                   {"trades", s.i64(3)},
                   {"result", s.f64(4)},
                   {"created_at", utc_text(s.i64(5) / 1000)}});
  return out;
}

namespace {

HttpResponse user_detail(Context& ctx) {
  const User u = target_user_from_query(ctx);
  auto& c = ctx.db();
  auto created = c.query("SELECT created_at FROM users WHERE id = ?", u.id);
  created.next();
  const std::string created_at = utc_text(created.i64(0));
  created.run();
  // A user without a binding row is answered with a null binding and 0 attempts used.
  nlohmann::json binding = nullptr;
  int64_t attempts = 0;
  auto b = c.query("SELECT deriv_loginid, status, attempts_used FROM deriv_bindings WHERE user_id = ?", u.id);
  if (b.next()) {
    binding = {{"deriv_loginid", b.text(0)}, {"status", b.text(1)}};
    attempts = b.i64(2);
  }
  b.run();
  return ok({{"user",
              {{"id", u.id},
               {"name", u.name()},
               {"email", u.email},
               {"created_at", created_at},
               {"status", u.status},
               {"role", u.role},
               {"manages_operators", u.manages_operators},
               {"country_name", opt_json(u.country_name)}}},
             {"deriv_binding", binding},
             {"deriv_attempts_used", attempts},
             {"deriv_attempts_allowed", k_allowed_reconnects},
             {"sessions", user_sessions_json(c, u.id, false)},
             {"sim_account", sim_account_json(c, u.id)},
             {"audit", user_audit_json(c, u.id)}});
}

void refuse_self(Context& ctx, const User& target, const char* what) {
  // `what` completes the sentence "You can't ...", so callers pass a phrase such as "suspend your
  // own account".
  if (target.id == ctx.me().id) fail(400, "cannot_change_self", std::string("You can't ") + what);
}

// The user as the open transaction sees them (an operator may have changed them meanwhile).
User fresh(Connection& c, int64_t id) {
  // Call it with the transaction open; the user looked up from the body was read before that and
  // may be out of date.
  auto user = find_user_by_id(c, id);
  if (!user) fail(404, "user_not_found", "No such user");
  return *user;
}

// Refuses with `refusal` after recording the attempt in the audit: commits `tx` (which must hold no
// other change) and throws.
[[noreturn]] void refuse_audited(Context& ctx, Transaction& tx, AuditEntry entry, const ApiError& refusal) {
  // The entry was taken by value because it is altered here: "user_suspend" is recorded as
  // "user_suspend_refused", with the refusal code added to its details.
  entry.action += "_refused";
  entry.details["refused"] = refusal.code;
  audit(ctx, entry);
  // The commit must come before `fail`, whose throw would otherwise leave the audit row
  // uncommitted.
  tx.commit();
  fail(refusal.status, refusal.code, refusal.message);
}

// Taking the operator role or access away from an operator needs the right to manage operators,
// and never leaves the console without an active operator. Checked inside `tx`, so two operators
// removing each other at once cannot both pass.
void guard_operator_removal(Context& ctx, Transaction& tx, const User& target, const AuditEntry& entry) {
  // A target who is no operator, or one already suspended, takes no active operator away, so
  // neither check applies.
  if (target.role != "admin" || target.suspended()) return;
  if (!ctx.me().manages_operators)
    refuse_audited(
        ctx, tx, entry,
        {403, "operator_rights_required", "Only an operator who manages operators can remove one"});
  // The target is left out, so this counts the active operators who would remain. With operators A
  // and B, A removing B finds 1 and may go on; if A has been suspended in the meantime it finds 0
  // and is refused.
  auto s = ctx.db().query("SELECT COUNT(*) FROM users WHERE role = 'admin' AND status = 'active' AND id != ?",
                          target.id);
  s.next();
  if (s.i64(0) == 0)
    refuse_audited(ctx, tx, entry, {409, "last_operator", "At least one active operator must remain"});
}

HttpResponse suspend(Context& ctx) {
  const User u = target_user_from_body(ctx);
  const bool suspend = ctx.fields().boolean("suspend");
  refuse_self(ctx, u, "suspend your own account");
  const std::string status = suspend ? "suspended" : "active";
  auto& c = ctx.db();
  Transaction tx(c);
  const User target = fresh(c, u.id);
  // Built before the guard runs, because a refused attempt is recorded from the same entry. The
  // old status comes from `target`, the record read inside the transaction.
  const AuditEntry entry{suspend ? "user_suspend" : "user_unsuspend",
                         "user:" + std::to_string(u.id),
                         u.id,
                         {{"email", target.email}, {"old", target.status}, {"new", status}}};
  // Lifting a suspension takes no access away, so it skips the guard.
  if (suspend) guard_operator_removal(ctx, tx, target, entry);
  c.exec("UPDATE users SET status = ? WHERE id = ?", status, u.id);
  audit(ctx, entry);
  tx.commit();
  return ok();
}

HttpResponse role(Context& ctx) {
  const User u = target_user_from_body(ctx);
  const std::string role = ctx.fields().choice("role", {"user", "admin", "demo"});
  refuse_self(ctx, u, "change your own role");
  auto& c = ctx.db();
  Transaction tx(c);
  const User target = fresh(c, u.id);
  const AuditEntry entry{"user_role",
                         "user:" + std::to_string(u.id),
                         u.id,
                         {{"email", target.email}, {"old", target.role}, {"new", role}}};
  // Both "user" and "demo" would take the operator role away. The guard itself lets targets
  // through who are not operators.
  if (role != "admin") guard_operator_removal(ctx, tx, target, entry);
  // A former operator keeps no right to manage operators.
  c.exec(
      "UPDATE users SET role = ?, manages_operators = CASE WHEN ? = 'admin' THEN manages_operators ELSE 0 "
      "END "
      "WHERE id = ?",
      role, role, u.id);
  // Done before the commit, together with the role change. Moving a user out of the demo role
  // later leaves the simulated account in place.
  if (role == "demo") ensure_sim_account(c, u.id, ctx.now());
  audit(ctx, entry);
  tx.commit();
  return ok();
}

// Gives an operator the right to manage operators, or takes it away; only a holder may.
HttpResponse operator_rights(Context& ctx) {
  const User u = target_user_from_body(ctx);
  const bool grant = ctx.fields().boolean("manages_operators");
  refuse_self(ctx, u, "change your own rights");
  auto& c = ctx.db();
  Transaction tx(c);
  const User target = fresh(c, u.id);
  const AuditEntry entry{"operator_rights",
                         "user:" + std::to_string(u.id),
                         u.id,
                         {{"email", target.email}, {"old", target.manages_operators}, {"new", grant}}};
  // This check waits until the transaction is open and the entry is built, so that the refused
  // attempt can be recorded. Both refusals come before the UPDATE, since `refuse_audited` commits
  // whatever the transaction holds.
  if (!ctx.me().manages_operators)
    refuse_audited(
        ctx, tx, entry,
        {403, "operator_rights_required", "Only an operator who manages operators can change this"});
  // Applies to taking the right away as well as to granting it.
  if (target.role != "admin")
    refuse_audited(ctx, tx, entry, {400, "not_operator", "Only operators hold this right"});
  c.exec("UPDATE users SET manages_operators = ? WHERE id = ?", grant, u.id);
  audit(ctx, entry);
  tx.commit();
  return ok();
}

HttpResponse impersonate(Context& ctx) {
  const User u = target_user_from_body(ctx);
  if (u.role == "admin") fail(403, "cannot_view_operator", "Operators cannot view other operators' accounts");
  auto& c = ctx.db();
  // Recorded before the token is issued, so if the insert throws, the request ends without a
  // token. It is the only write made directly here, hence no explicit transaction.
  audit(ctx, {"user_impersonate", "user:" + std::to_string(u.id), u.id, {{"email", u.email}}});
  return ok({{"token", ctx.app().issue_viewing_token(u, ctx.me())},
             {"user", user_json(u)},
             {"account_status", account_status_json(c, u, ctx.now())}});
}

// The operator returned to the console: every viewing token they were given stops working now.
HttpResponse impersonate_end(Context& ctx) {
  // Serves only the audit row; the id is not looked up, and without it the target is recorded as
  // "viewing".
  const auto viewed = ctx.fields().opt_integer("user_id");
  auto& c = ctx.db();
  Transaction tx(c);
  // The counter is on the operator's own row, not on the viewed user's, which is why one call ends
  // the views of several users.
  c.exec("UPDATE users SET viewing_version = viewing_version + 1 WHERE id = ?", ctx.me().id);
  audit(ctx, {"user_impersonate_end", viewed ? "user:" + std::to_string(*viewed) : std::string("viewing"),
              viewed});
  tx.commit();
  return ok();
}

HttpResponse demo_signal(Context& ctx) {
  const User u = target_user_from_body(ctx);
  const std::string symbol = ctx.fields().choice("symbol", {"BOOM500", "BOOM1000", "CRASH500", "CRASH1000"});
  if (u.role != "demo") fail(400, "not_demo_user", "Demo signals go to demo-role users only");
  // Boom markets spike up, Crash markets down.
  const std::string direction = symbol.rfind("BOOM", 0) == 0 ? "up" : "down";
  auto& c = ctx.db();
  Transaction tx(c);
  // The id is kept so that the audit row can name this trigger.
  const int64_t trigger = c.insert(
      "INSERT INTO demo_triggers (user_id, symbol, direction, created_at) VALUES (?, ?, ?, ?) RETURNING id",
      u.id, symbol, direction, ctx.now());
  std::optional<std::string> chat;
  // With several subscriptions only the oldest gets the message; with none the trigger is still
  // stored and `dm_sent` is false.
  auto s = c.query("SELECT chat_id FROM telegram_subscriptions WHERE user_id = ? ORDER BY created_at LIMIT 1",
                   u.id);
  if (s.next()) chat = s.text(0);
  s.run();
  // Queued on the same connection before the commit, next to the trigger. `dm_sent` therefore says
  // that a message was queued, not that it arrived.
  if (chat)
    queue_message(c, "telegram", *chat, "Demo signal",
                  "Spike setup on " + symbol + " - open a " + (direction == "up" ? "Buy" : "Sell") +
                      " trade in Varnel now.",
                  ctx.now());
  audit(ctx, {"demo_signal",
              "user:" + std::to_string(u.id),
              u.id,
              {{"symbol", symbol}, {"trigger_id", trigger}, {"dm_sent", chat.has_value()}}});
  tx.commit();
  return ok({{"dm_sent", chat.has_value()}});
}

HttpResponse remove(Context& ctx) {
  auto f = ctx.fields();
  // The match is exact: a missing member, "delete" or any other text is refused before the user is
  // even looked up.
  if (f.opt_text("confirm", 20) != "DELETE")
    fail(400, "confirmation_required", "Send confirm \"DELETE\" to delete a user");
  const User u = target_user_from_body(ctx);
  if (u.id == ctx.me().id) fail(400, "cannot_change_self", "You can't delete your own account");
  auto& c = ctx.db();
  // Declared outside the block because the files are removed after the transaction has ended.
  std::vector<std::string> photos;
  {
    Transaction tx(c);
    // The role is read again inside the transaction, so a user promoted a moment ago is caught.
    // The right to manage operators makes no difference here: an operator has to lose the role
    // before the account can be deleted.
    if (fresh(c, u.id).role == "admin")
      refuse_audited(ctx, tx, {"user_delete", "user:" + std::to_string(u.id), u.id, {{"email", u.email}}},
                     {403, "cannot_delete_operator", "Operators can't delete another operator"});
    // The names must be collected before the DELETE, because the review rows disappear with the
    // user.
    auto s = c.query("SELECT image_path FROM reviews WHERE user_id = ? AND image_path IS NOT NULL", u.id);
    while (s.next()) photos.push_back(s.text(0));
    s.run();
    // Address, name and role are copied into the details because they can no longer be looked up
    // once the user row is gone.
    audit(ctx, {"user_delete",
                "user:" + std::to_string(u.id),
                u.id,
                {{"email", u.email}, {"name", u.name()}, {"role", u.role}}});
    // Everything of the account hangs off the user row and goes with it.
    c.exec("DELETE FROM users WHERE id = ?", u.id);
    // No deleted row means, for example, that the user was already gone. The request then fails
    // before the commit, so the audit row above does not claim a deletion.
    if (c.changes() != 1) fail(409, "delete_failed", "The user could not be deleted - please try again");
    tx.commit();
  }
  // Photos are removed once the rows are gone for good; a leftover file is never served again.
  for (const auto& name : photos) {
    // With an error code `remove` does not throw on a file system error, and a file already
    // missing is no error. The deletion is committed by now, so such a problem must not turn the
    // answer into a failure.
    std::error_code ec;
    std::filesystem::remove(std::filesystem::path(ctx.app().uploads_dir()) / name, ec);
  }
  return ok();
}

}  // namespace

// Each route asks for `Access::admin`; the finer rules on self, operator rights and the last
// operator are left to the handlers.
void register_admin_user_routes(App& app) {
  auto& r = app.router();
  r.add("GET", "/api/admin/users", Access::admin, users);
  r.add("GET", "/api/admin/user/detail", Access::admin, user_detail);
  r.add("POST", "/api/admin/user/suspend", Access::admin, suspend);
  r.add("POST", "/api/admin/user/role", Access::admin, role);
  r.add("POST", "/api/admin/user/impersonate", Access::admin, impersonate);
  r.add("POST", "/api/admin/user/impersonate/end", Access::admin, impersonate_end);
  r.add("POST", "/api/admin/user/operator_rights", Access::admin, operator_rights);
  r.add("POST", "/api/admin/user/delete", Access::admin, remove);
  r.add("POST", "/api/admin/demo/signal_trigger", Access::admin, demo_signal);
}

}  // namespace varnel
