// Sign-in, registration and password reset. Password hashing runs on the worker pool; every
// endpoint that can be used to guess is limited per account and per client address.
#include <sodium.h>

#include "app.hpp"
#include "endpoints.hpp"
#include "outbox.hpp"
#include "password.hpp"
#include "address_key.hpp"
#include "country_lookup.hpp"
#include "rate_limit.hpp"
#include "varnel/common/codec.hpp"

namespace varnel {

namespace {

constexpr int64_t k_reset_code_lifetime = 10 * 60;
constexpr int64_t k_reset_token_lifetime = 15 * 60;
// A six-digit code has a million values; a few guesses per code keep it out of reach.
constexpr int64_t k_reset_code_max_failures = 5;

// Limits per e-mail address (as typed, lower-cased: known or not, so that a limit answers alike
// for unknown addresses) and per client address (an IPv6 caller by its /64). Without them "request
// a code, guess five times" could be repeated until a code is hit; with them an account gets at
// most ten guesses an hour.
constexpr int64_t k_hour = 3600;
constexpr RateRule k_reset_codes_per_account{5, k_hour};
constexpr RateRule k_reset_codes_per_address{20, k_hour};
constexpr RateRule k_reset_guesses_per_account{10, k_hour};
constexpr RateRule k_reset_guesses_per_address{30, k_hour};
// Password resets (a made-up reset token is refused before it costs a hash, but still counts).
constexpr RateRule k_resets_per_address{20, k_hour};
// Failed sign-ins; a correct password does not count. An address guessing at one account is stopped
// on its own, so nobody can lock an account for everyone. Addresses the account has never signed in
// from also share one larger count per account, which bounds guessing spread over many addresses
// without touching the owner's own addresses.
constexpr RateRule k_sign_in_failures_per_pair{10, 15 * 60};
constexpr RateRule k_sign_in_failures_per_address{30, 15 * 60};
constexpr RateRule k_sign_in_failures_from_new_addresses{100, 15 * 60};
// How long a successful sign-in makes its address one the account knows.
constexpr int64_t k_known_address_days = 90;
// Registration attempts (each costs a password hash).
constexpr RateRule k_sign_ups_per_account{5, k_hour};
constexpr RateRule k_sign_ups_per_address{20, k_hour};

// One limited action: the counts this request falls under and the refusal's wording.
struct Limit {
  std::vector<std::pair<std::string, RateRule>> counts;
  std::string refusal;  // "Too many ..." without the waiting time
};

std::string account_key(std::string_view email) { return lower_ascii(trim(email)); }

// Behind a trusted proxy every peer is the proxy; the caller is the address it forwards.
std::string address_of(Context& ctx) {
  return address_key(caller_address(ctx.req(), ctx.app().config().trust_proxy));
}

Limit limit_for(std::string_view action, Context& ctx, std::string_view email, RateRule per_account,
                RateRule per_address, std::string refusal) {
  return Limit{{{std::string(action) + "|account|" + account_key(email), per_account},
                {std::string(action) + "|address|" + address_of(ctx), per_address}},
               std::move(refusal)};
}

// The refusal when one of the counts has used up its rule; counts nothing.
std::optional<HttpResponse> over_limit(App& app, const Limit& limit, int64_t now) {
  int64_t wait = 0;
  for (const auto& [key, rule] : limit.counts)
    wait = std::max(wait, app.limiter().wait_seconds(key, rule, now));
  if (wait > 0) return too_many(limit.refusal, wait);
  return std::nullopt;
}

// Counts one attempt against every rule, or nothing and answers the refusal.
std::optional<HttpResponse> take(App& app, const Limit& limit, int64_t now) {
  for (std::size_t i = 0; i < limit.counts.size(); ++i) {
    const auto& [key, rule] = limit.counts[i];
    if (const int64_t wait = app.limiter().take(key, rule, now)) {
      for (std::size_t j = 0; j < i; ++j) app.limiter().forget(limit.counts[j].first, now);
      return too_many(limit.refusal, wait);
    }
  }
  return std::nullopt;
}

// Takes back an attempt that turned out not to count (a correct password or code).
void refund(App& app, const Limit& limit, int64_t at) {
  for (const auto& count : limit.counts) app.limiter().forget(count.first, at);
}

bool is_known_address(Connection& c, int64_t user_id, const std::string& address, int64_t now) {
  auto s = c.query("SELECT 1 FROM sign_in_addresses WHERE user_id = ? AND address = ? AND last_at > ?",
                   user_id, address, now - k_known_address_days * 86400);
  return s.next();
}

void remember_address(Connection& c, int64_t user_id, const std::string& address, int64_t now) {
  c.exec(
      "INSERT INTO sign_in_addresses (user_id, address, last_at) VALUES (?, ?, ?) "
      "ON CONFLICT (user_id, address) DO UPDATE SET last_at = excluded.last_at",
      user_id, address, now);
}

void require_password_rules(const std::string& password) {
  const auto broken = broken_password_rules(password);
  if (broken.empty()) return;
  std::string list;
  for (const auto& b : broken) list += (list.empty() ? "" : ", ") + b;
  fail(400, "weak_password", "Your password needs: " + list);
}

// Keeps the time of a failed sign-in the same whether or not the e-mail exists.
const std::string& dummy_hash() {
  static const std::string hash = hash_password(random_hex(16)).value_or("");
  return hash;
}

HttpResponse signed_in(App& app, const User& u) {
  return ok({{"token", app.issue_token(u)}, {"user", user_json(u)}});
}

Outcome register_user(Context& ctx) {
  auto f = ctx.fields();
  const std::string email = f.text("email", 254);
  const std::string first = f.text("first_name", 100);
  const std::string last = f.text("last_name", 100);
  const std::string password = f.raw_text("password", 256);
  if (!is_valid_email(email)) fail(400, "invalid_email", "Enter a valid email address");
  require_password_rules(password);
  App& app = ctx.app();
  auto limit = limit_for("sign-up", ctx, email, k_sign_ups_per_account, k_sign_ups_per_address,
                         "Too many sign-up attempts");
  if (auto refusal = over_limit(app, limit, ctx.now())) return *refusal;
  return Deferred([&app, limit = std::move(limit), address = address_of(ctx), email, first, last,
                   password]() -> HttpResponse {
    if (auto refusal = take(app, limit, app.clock().now())) return *refusal;
    auto hash = hash_password(password);
    if (!hash) fail(503, "busy", "The server is busy - please try again");
    auto& c = app.db().conn();
    std::optional<int64_t> id;
    {
      Transaction tx(c);
      const int64_t now = app.clock().now();
      id = insert_user(c, NewUser{email, first, last, *hash, "user", std::nullopt, std::nullopt}, now);
      if (!id) fail(409, "email_taken", "An account with this email already exists");
      remember_address(c, *id, address, now);
      tx.commit();
    }
    auto user = find_user_by_id(c, *id);
    return signed_in(app, *user);
  });
}

Outcome login(Context& ctx) {
  auto f = ctx.fields();
  const std::string email = f.text("email", 254);
  const std::string password = f.raw_text("password", 256);
  App& app = ctx.app();
  const std::string address = address_of(ctx);
  auto user = find_user_by_email(ctx.db(), email);
  Limit limit{{{"sign-in|pair|" + account_key(email) + "|" + address, k_sign_in_failures_per_pair},
               {"sign-in|address|" + address, k_sign_in_failures_per_address}},
              "Too many failed sign-in attempts"};
  // An address the account has signed in from keeps its own allowance whatever others try.
  if (!user || !is_known_address(ctx.db(), user->id, address, ctx.now()))
    limit.counts.emplace_back("sign-in|account|" + account_key(email), k_sign_in_failures_from_new_addresses);
  // A throttled caller is refused here, before it costs a hash.
  if (auto refusal = over_limit(app, limit, ctx.now())) return *refusal;
  return Deferred(
      [&app, limit = std::move(limit), user = std::move(user), address, password]() -> HttpResponse {
        // Counted as failed until the password proves right, so parallel guesses cannot overrun it.
        const int64_t at = app.clock().now();
        if (auto refusal = take(app, limit, at)) return *refusal;
        const bool good = user ? verify_password(user->password_hash, password)
                               : (static_cast<void>(verify_password(dummy_hash(), password)), false);
        if (!good) fail(401, "invalid_credentials", "Invalid email or password");
        refund(app, limit, at);
        auto& c = app.db().conn();
        const int64_t now = app.clock().now();
        Transaction tx(c, user_lock(user->id));
        c.exec("UPDATE users SET last_active = ? WHERE id = ?", now, user->id);
        remember_address(c, user->id, address, now);
        tx.commit();
        return signed_in(app, *user);
      });
}

HttpResponse forgot_password(Context& ctx) {
  const std::string email = ctx.fields().text("email", 254);
  auto& c = ctx.db();
  const auto limit = limit_for("reset-code", ctx, email, k_reset_codes_per_account, k_reset_codes_per_address,
                               "Too many reset codes requested");
  if (auto refusal = take(ctx.app(), limit, ctx.now())) return *refusal;
  // The answer is the same for unknown addresses, so it cannot be used to find accounts.
  if (auto user = find_user_by_email(c, email)) {
    const std::string code = random_text(6, "0123456789");
    const int64_t now = ctx.now();
    Transaction tx(c);
    c.exec("UPDATE password_reset_codes SET consumed = 1 WHERE user_id = ? AND consumed = 0", user->id);
    c.exec(
        "INSERT INTO password_reset_codes (user_id, code_hash, expires_at, created_at) VALUES (?, ?, ?, ?)",
        user->id, common::sha256_hex(std::to_string(user->id) + ":" + code), now + k_reset_code_lifetime,
        now);
    queue_message(c, "email", user->email, "Your Varnel password reset code",
                  "Your Varnel password reset code is " + code + ". It expires in 10 minutes.", now);
    tx.commit();
  }
  return ok();
}

HttpResponse verify_reset_code(Context& ctx) {
  auto f = ctx.fields();
  const std::string email = f.text("email", 254);
  const std::string code = f.text("code", 16);
  if (code.size() != 6 || code.find_first_not_of("0123456789") != std::string::npos)
    fail(400, "invalid_code", "Enter the 6-digit code from the email");
  auto& c = ctx.db();
  const int64_t now = ctx.now();
  // Every guess counts until it proves right; unknown addresses count the same.
  const auto limit = limit_for("reset-guess", ctx, email, k_reset_guesses_per_account,
                               k_reset_guesses_per_address, "Too many wrong codes");
  if (auto refusal = take(ctx.app(), limit, now)) return *refusal;
  auto user = find_user_by_email(c, email);
  if (!user) fail(400, "invalid_code", "Invalid or expired code");

  Transaction tx(c);
  auto s = c.query(
      "SELECT id, code_hash, expires_at, failed_attempts FROM password_reset_codes "
      "WHERE user_id = ? AND consumed = 0 ORDER BY id DESC LIMIT 1",
      user->id);
  if (!s.next()) fail(400, "invalid_code", "Invalid or expired code");
  const int64_t id = s.i64(0);
  const std::string stored = s.text(1);
  const int64_t expires_at = s.i64(2);
  const int64_t failures = s.i64(3);
  s.run();
  if (expires_at <= now) fail(400, "code_expired", "This code has expired - request a new one");
  const std::string given = common::sha256_hex(std::to_string(user->id) + ":" + code);
  if (given.size() != stored.size() || sodium_memcmp(given.data(), stored.data(), given.size()) != 0) {
    c.exec("UPDATE password_reset_codes SET failed_attempts = failed_attempts + 1, consumed = ? WHERE id = ?",
           failures + 1 >= k_reset_code_max_failures, id);
    tx.commit();
    fail(400, "invalid_code", "Invalid or expired code");
  }
  const std::string token = random_hex(32);
  refund(ctx.app(), limit, now);
  c.exec("UPDATE password_reset_codes SET consumed = 1 WHERE id = ?", id);
  c.exec("INSERT INTO password_reset_tokens (token_hash, user_id, expires_at) VALUES (?, ?, ?)",
         common::sha256_hex(token), user->id, now + k_reset_token_lifetime);
  tx.commit();
  return ok({{"reset_token", token}});
}

// Whether the reset token (by its hash) may still be used.
bool live_reset_token(Connection& c, const std::string& token_hash, int64_t now) {
  auto s = c.query("SELECT expires_at, used FROM password_reset_tokens WHERE token_hash = ?", token_hash);
  return s.next() && s.i64(1) == 0 && s.i64(0) > now;
}

Outcome reset_password(Context& ctx) {
  auto f = ctx.fields();
  const std::string token = f.text("reset_token", 200);
  const std::string password = f.raw_text("password", 256);
  App& app = ctx.app();
  const Limit limit{{{"reset-password|address|" + address_of(ctx), k_resets_per_address}},
                    "Too many password reset attempts"};
  if (auto refusal = take(app, limit, ctx.now())) return *refusal;
  require_password_rules(password);
  // The token is looked up first: a made-up or spent one never reaches the hashing pool.
  const std::string token_hash = common::sha256_hex(token);
  if (!live_reset_token(ctx.db(), token_hash, ctx.now()))
    fail(400, "invalid_reset_token", "This reset request has expired - please start again");
  return Deferred([&app, token_hash, password]() -> HttpResponse {
    auto hash = hash_password(password);
    if (!hash) fail(503, "busy", "The server is busy - please try again");
    auto& c = app.db().conn();
    Transaction tx(c);
    // Again under the write lock: two resets with one token race to use it once.
    auto s = c.query("SELECT user_id, expires_at, used FROM password_reset_tokens WHERE token_hash = ?",
                     token_hash);
    if (!s.next() || s.i64(2) != 0 || s.i64(1) <= app.clock().now())
      fail(400, "invalid_reset_token", "This reset request has expired - please start again");
    const int64_t user_id = s.i64(0);
    s.run();
    c.exec("UPDATE password_reset_tokens SET used = 1 WHERE token_hash = ?", token_hash);
    // A new password ends every session signed in with the old one.
    c.exec("UPDATE users SET password_hash = ?, token_version = token_version + 1 WHERE id = ?", *hash,
           user_id);
    tx.commit();
    return ok();
  });
}

// A fresh token for the signed-in user, of the lifetime their role has now; the console renews the
// operator's short-lived token this way while it is open.
HttpResponse refresh(Context& ctx) { return signed_in(ctx.app(), ctx.me()); }

// Ends every session of the signed-in user (and, for an operator, every viewing token they hold).
HttpResponse sign_out(Context& ctx) {
  ctx.db().exec("UPDATE users SET token_version = token_version + 1 WHERE id = ?", ctx.me().id);
  return ok();
}

}  // namespace

void register_auth_routes(App& app) {
  auto& r = app.router();
  r.add_slow("POST", "/api/auth/register", Access::open, register_user);
  r.add_slow("POST", "/api/auth/login", Access::open, login);
  r.add("POST", "/api/auth/forgot_password", Access::open, forgot_password);
  r.add("POST", "/api/auth/verify_reset_code", Access::open, verify_reset_code);
  r.add_slow("POST", "/api/auth/reset_password", Access::open, reset_password);
  r.add("POST", "/api/auth/refresh", Access::even_suspended, refresh);
  r.add("POST", "/api/auth/logout", Access::even_suspended, sign_out);
}

}  // namespace varnel
