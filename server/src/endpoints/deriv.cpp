// The link between a Varnel account and one broker account, with its three reconnections.
#include <algorithm>
#include <cstdio>
#include <optional>

#include "app.hpp"
#include "broker_rest.hpp"
#include "endpoints.hpp"

namespace varnel {

namespace {

// The count is compared with attempts_used in link and subtracted from in status. The refusal text
// in link spells out the number 3, so both change together.
constexpr int64_t k_allowed_reconnects = 3;

// Writes on the connection it is given, so inside a transaction the row is kept only if that
// transaction commits. This is why link commits before it calls fail on a refusal.
void log_action(Connection& c, int64_t user_id, const std::string& loginid, const std::string& action,
                const std::string& result, int64_t now) {
  c.exec("INSERT INTO deriv_log (user_id, deriv_loginid, action, result, created_at) VALUES (?, ?, ?, ?, ?)",
         user_id, loginid, action, result, now);
}

// Holds an account first as the client claims it and, after confirmed, as the broker lists it;
// link gets only the second kind.
struct BindAccount {
  std::string loginid;
  bool is_virtual;
  std::string currency;
};

// An empty list is refused here because bind and link call accounts.front() without checking
// again.
std::vector<BindAccount> read_accounts(const nlohmann::json& list) {
  if (list.empty()) fail(400, "invalid_field", "accounts must not be empty");
  std::vector<BindAccount> out;
  for (const auto& entry : list) {
    if (!entry.is_object()) fail(400, "invalid_field", "accounts must hold objects");
    Fields f(entry);
    // A missing is_virtual counts as a real account and a missing currency becomes empty. Neither
    // is final, since confirmed replaces the type and, where the broker gives one, the currency.
    out.push_back({f.text("loginid", 64), f.opt_boolean("is_virtual").value_or(false),
                   f.opt_text("currency", 16).value_or("")});
  }
  return out;
}

// Keeps the accounts the broker lists for the token; the broker's word on type and currency wins.
// None when any submitted id is not among them.
std::optional<std::vector<BindAccount>> confirmed(const std::vector<BindAccount>& claimed,
                                                  const std::vector<BrokerAccount>& listed) {
  // The result keeps the client's order and length, and that order decides which account link
  // picks as the primary one.
  std::vector<BindAccount> out;
  for (const auto& c : claimed) {
    auto it = std::find_if(listed.begin(), listed.end(),
                           [&](const BrokerAccount& b) { return b.account_id == c.loginid; });
    if (it == listed.end()) return std::nullopt;
    // With "USD" claimed, a broker answer of "EUR" gives "EUR", while an empty one leaves "USD".
    out.push_back({it->account_id, it->is_virtual, it->currency.empty() ? c.currency : it->currency});
  }
  return out;
}

HttpResponse link(App& app, int64_t me, const std::vector<BindAccount>& accounts,
                  const std::optional<std::string>& email) {
  // The link is keyed by the first real account, as the app makes it the active one.
  std::string primary = accounts.front().loginid;
  // The first account stays primary when all are virtual. For example, virtual V1, real R1, real
  // R2 gives R1, and V1 alone gives V1.
  for (const auto& a : accounts)
    if (!a.is_virtual) {
      primary = a.loginid;
      break;
    }
  nlohmann::json accounts_json = nlohmann::json::array();
  for (const auto& a : accounts)
    accounts_json.push_back({{"loginid", a.loginid}, {"is_virtual", a.is_virtual}, {"currency", a.currency}});

  auto& c = app.db().conn();
  const int64_t now = app.clock().now();
  Transaction tx(c);
  {
    // A disconnected link still holds its account against other users; only 'unbound_by_admin'
    // releases it. The caller's own row is left out, so reconnecting does not collide with itself.
    auto other = c.query(
        "SELECT 1 FROM deriv_bindings WHERE deriv_loginid = ? AND user_id != ? AND status != "
        "'unbound_by_admin'",
        primary, me);
    if (other.next()) {
      other.run();
      log_action(c, me, primary, "blocked_already_bound", "refused", now);
      // Committed before fail so that the log row of the refused attempt is kept; the two refusals
      // further down do the same.
      tx.commit();
      fail(409, "deriv_already_bound", "This Deriv account is already linked to another Varnel account");
    }
  }
  // The row found here selects one of four cases: a new link, another account, a repeat of an
  // active link, or a reconnection. Only the last one uses up an attempt.
  auto s = c.query("SELECT deriv_loginid, status, attempts_used FROM deriv_bindings WHERE user_id = ?", me);
  const bool exists = s.next();
  const std::string bound = exists ? s.text(0) : "";
  const std::string status = exists ? s.text(1) : "";
  const int64_t used = exists ? s.i64(2) : 0;
  s.run();

  if (!exists || status == "unbound_by_admin") {
    // The update part leaves out attempts_used and created_at, so a user relinking after an unbind
    // keeps both from the existing row. This is also the only branch that can change
    // deriv_loginid.
    c.exec(
        "INSERT INTO deriv_bindings (user_id, deriv_loginid, status, attempts_used, accounts_json, email, "
        "created_at, "
        "updated_at) VALUES (?, ?, 'active', ?, ?, ?, ?, ?) ON CONFLICT(user_id) DO UPDATE SET "
        "deriv_loginid = excluded.deriv_loginid, status = 'active', accounts_json = excluded.accounts_json, "
        "email = excluded.email, updated_at = excluded.updated_at",
        me, primary, used, accounts_json.dump(), email, now, now);
    log_action(c, me, primary, "connect", "success", now);
  } else if (bound != primary) {
    // Tested before the status, so trying a different account is refused without costing a
    // reconnection.
    log_action(c, me, primary, "blocked_other_account", "refused", now);
    tx.commit();
    fail(403, "deriv_account_mismatch",
         "Only the Deriv account first linked to this Varnel account can be connected - contact support to "
         "change it");
  } else if (status == "active") {
    // Restoring a session re-sends the same link; it costs nothing.
    c.exec("UPDATE deriv_bindings SET accounts_json = ?, updated_at = ? WHERE user_id = ?",
           accounts_json.dump(), now, me);
  } else {
    // With 2 used the reconnection goes through and stores 3; the next one finds 3 and is refused.
    if (used >= k_allowed_reconnects) {
      log_action(c, me, primary, "blocked_attempts", "refused", now);
      tx.commit();
      fail(403, "deriv_attempts_exhausted",
           "You have used all 3 reconnection attempts - contact support to reconnect your Deriv account");
    }
    c.exec(
        "UPDATE deriv_bindings SET status = 'active', attempts_used = attempts_used + 1, accounts_json = ?, "
        "updated_at = ? WHERE user_id = ?",
        accounts_json.dump(), now, me);
    log_action(c, me, primary, "connect", "success", now);
  }
  tx.commit();
  return ok({{"ok", true}, {"deriv_loginid", primary}});
}

// The client names its broker accounts; the broker, asked with the user's own access token,
// confirms them, so nobody can link (and so lock out) an account that is not theirs.
HttpResponse bind(Context& ctx) {
  auto f = ctx.fields();
  auto accounts = read_accounts(f.array("accounts", 50));
  auto email = f.opt_text("email", 254);
  auto token = f.text("access_token", 8192);
  App& app = ctx.app();
  // The user id and fields are taken out of ctx now because the broker's answer is handled after
  // this function has returned. The lambdas capture no ctx, only these values and app by
  // reference, so app must outlive the call.
  const int64_t me = ctx.me().id;
  HttpResponse later;
  later.deferred = [&app, me, accounts = std::move(accounts), email = std::move(email),
                    token = std::move(token)](boost::asio::any_io_executor ex,
                                              HttpResponse::Finish done) mutable {
    app.broker().list_accounts(
        std::move(ex), std::move(token), [&app, me, accounts, email, done](BrokerAccounts listed) {
          // bind has already returned by now, so fail has no route call above it to reach; the
          // block runs inside guarded and its result goes to done.
          done(guarded("POST /api/deriv/bind", [&] {
            if (!listed) {
              std::fprintf(
                  stderr, "deriv/bind: broker %s: %s\n",
                  listed.error().kind == BrokerFailure::token_refused ? "refused the token" : "unavailable",
                  listed.error().detail.c_str());
              // A refused token needs a new broker login, hence 401; any other failure may pass on
              // a retry, hence 502. The broker's detail goes to stderr only.
              if (listed.error().kind == BrokerFailure::token_refused)
                fail(401, "deriv_token_invalid",
                     "Your Deriv session has expired - reconnect your Deriv account");
              fail(502, "deriv_unavailable",
                   "Could not reach Deriv to confirm your account - please try again");
            }
            auto checked = confirmed(accounts, *listed);
            if (!checked) {
              // Written outside a transaction, so no commit is needed before fail.
              log_action(app.db().conn(), me, accounts.front().loginid, "blocked_unverified", "refused",
                         app.clock().now());
              fail(403, "deriv_account_unverified",
                   "Deriv did not confirm these accounts for your login - reconnect your Deriv account");
            }
            return link(app, me, *checked, email);
          }));
        });
  };
  return later;
}

// Only the status changes: the bound id and attempts_used stay in the row, so link can compare the
// account and count the next connect as a reconnection. A second disconnect matches no active row
// and logs nothing.
HttpResponse disconnect(Context& ctx) {
  auto& c = ctx.db();
  const int64_t me = ctx.me().id;
  Transaction tx(c);
  auto s = c.query("SELECT deriv_loginid FROM deriv_bindings WHERE user_id = ? AND status = 'active'", me);
  if (s.next()) {
    const std::string loginid = s.text(0);
    s.run();
    c.exec("UPDATE deriv_bindings SET status = 'disconnected', updated_at = ? WHERE user_id = ?", ctx.now(),
           me);
    log_action(c, me, loginid, "disconnect", "success", ctx.now());
  }
  tx.commit();
  // Disconnecting without a link is harmless; the app then just signs out of the broker locally.
  return ok();
}

HttpResponse sync(Context& ctx) {
  auto f = ctx.fields();
  const std::string loginid = f.text("loginid", 64);
  const auto real_balance = f.opt_number("real_balance");
  const auto real_currency = f.opt_text("real_currency", 16);
  const auto demo_balance = f.opt_number("demo_balance");
  auto& c = ctx.db();
  auto s = c.query("SELECT accounts_json FROM deriv_bindings WHERE user_id = ? AND status = 'active'",
                   ctx.me().id);
  if (!s.next()) fail(409, "deriv_not_bound", "No Deriv account is linked");
  // Parsing without exceptions turns malformed JSON into a value that is not an array, so known
  // stays false and the request ends in the 403 below.
  const auto accounts = nlohmann::json::parse(s.text(0), nullptr, false);
  s.run();
  bool known = false;
  // Any account stored with the link matches, not just the primary one.
  if (accounts.is_array())
    for (const auto& a : accounts) known = known || (a.is_object() && a.value("loginid", "") == loginid);
  if (!known)
    fail(403, "deriv_account_mismatch", "This Deriv account is not the one linked to your Varnel account");
  // All three reported values are written each time, so one left out of the request does not keep
  // its earlier value.
  c.exec(
      "UPDATE deriv_bindings SET last_real_balance = ?, last_real_currency = ?, last_demo_balance = ?, "
      "last_sync_at = ? "
      "WHERE user_id = ?",
      real_balance, real_currency, demo_balance, ctx.now(), ctx.me().id);
  return ok();
}

HttpResponse status(Context& ctx) {
  auto s = ctx.db().query("SELECT deriv_loginid, status, attempts_used FROM deriv_bindings WHERE user_id = ?",
                          ctx.me().id);
  const bool exists = s.next();
  const int64_t used = exists ? s.i64(2) : 0;
  // With no row the answer is 0 used, 3 remaining and two nulls. The lower bound of 0 keeps a
  // stored count above 3 from giving a negative remainder.
  return ok({{"attempts_used", used},
             {"attempts_remaining", std::max<int64_t>(0, k_allowed_reconnects - used)},
             {"deriv_loginid", exists ? s.j_text(0) : nlohmann::json(nullptr)},
             {"status", exists ? s.j_text(1) : nlohmann::json(nullptr)}});
}

}  // namespace

void register_deriv_routes(App& app) {
  auto& r = app.router();
  // Access::user goes with each handler's use of ctx.me(). bind is added as an ordinary route
  // since it waits for the broker through its deferred response.
  r.add("POST", "/api/deriv/bind", Access::user, bind);
  r.add("POST", "/api/deriv/disconnect", Access::user, disconnect);
  r.add("POST", "/api/deriv/sync", Access::user, sync);
  r.add("GET", "/api/deriv/status", Access::user, status);
}

}  // namespace varnel
