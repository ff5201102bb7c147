// Sign-in, registration and password reset.
#include <sodium.h>

#include "app.hpp"
#include "endpoints.hpp"
#include "outbox.hpp"
#include "password.hpp"

namespace varnel {

namespace {

constexpr int64_t k_reset_code_lifetime = 10 * 60;
constexpr int64_t k_reset_token_lifetime = 15 * 60;
// A six-digit code has a million values; a few guesses per code keep it out of reach.
constexpr int64_t k_reset_code_max_failures = 5;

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

HttpResponse register_user(Context& ctx) {
  auto f = ctx.fields();
  const std::string email = f.text("email", 254);
  const std::string first = f.text("first_name", 100);
  const std::string last = f.text("last_name", 100);
  const std::string password = f.raw_text("password", 256);
  if (!is_valid_email(email)) fail(400, "invalid_email", "Enter a valid email address");
  require_password_rules(password);
  auto hash = hash_password(password);
  if (!hash) fail(503, "busy", "The server is busy - please try again");
  auto& c = ctx.db();
  std::optional<int64_t> id;
  {
    Transaction tx(c);
    id = insert_user(c, NewUser{email, first, last, *hash, "user", std::nullopt, std::nullopt}, ctx.now());
    if (!id) fail(409, "email_taken", "An account with this email already exists");
    tx.commit();
  }
  auto user = find_user_by_id(c, *id);
  return signed_in(ctx.app(), *user);
}

HttpResponse login(Context& ctx) {
  auto f = ctx.fields();
  const std::string email = f.text("email", 254);
  const std::string password = f.raw_text("password", 256);
  auto user = find_user_by_email(ctx.db(), email);
  const bool good = user ? verify_password(user->password_hash, password)
                         : (static_cast<void>(verify_password(dummy_hash(), password)), false);
  if (!good) fail(401, "invalid_credentials", "Invalid email or password");
  ctx.db().exec("UPDATE users SET last_active = ? WHERE id = ?", ctx.now(), user->id);
  return signed_in(ctx.app(), *user);
}

HttpResponse forgot_password(Context& ctx) {
  const std::string email = ctx.fields().text("email", 254);
  auto& c = ctx.db();
  // The answer is the same for unknown addresses, so it cannot be used to find accounts.
  if (auto user = find_user_by_email(c, email)) {
    const std::string code = random_text(6, "0123456789");
    const int64_t now = ctx.now();
    Transaction tx(c);
    c.exec("UPDATE password_reset_codes SET consumed = 1 WHERE user_id = ? AND consumed = 0", user->id);
    c.exec(
        "INSERT INTO password_reset_codes (user_id, code_hash, expires_at, created_at) VALUES (?, ?, ?, ?)",
        user->id, sha256_hex(std::to_string(user->id) + ":" + code), now + k_reset_code_lifetime, now);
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
  const std::string given = sha256_hex(std::to_string(user->id) + ":" + code);
  if (given.size() != stored.size() || sodium_memcmp(given.data(), stored.data(), given.size()) != 0) {
    c.exec("UPDATE password_reset_codes SET failed_attempts = failed_attempts + 1, consumed = ? WHERE id = ?",
           failures + 1 >= k_reset_code_max_failures, id);
    tx.commit();
    fail(400, "invalid_code", "Invalid or expired code");
  }
  const std::string token = random_hex(32);
  c.exec("UPDATE password_reset_codes SET consumed = 1 WHERE id = ?", id);
  c.exec("INSERT INTO password_reset_tokens (token_hash, user_id, expires_at) VALUES (?, ?, ?)", sha256_hex(token),
         user->id, now + k_reset_token_lifetime);
  tx.commit();
  return ok({{"reset_token", token}});
}

HttpResponse reset_password(Context& ctx) {
  auto f = ctx.fields();
  const std::string token = f.text("reset_token", 200);
  const std::string password = f.raw_text("password", 256);
  require_password_rules(password);
  auto hash = hash_password(password);
  if (!hash) fail(503, "busy", "The server is busy - please try again");
  auto& c = ctx.db();
  Transaction tx(c);
  auto s = c.query("SELECT user_id, expires_at, used FROM password_reset_tokens WHERE token_hash = ?",
                   sha256_hex(token));
  if (!s.next() || s.i64(2) != 0 || s.i64(1) <= ctx.now())
    fail(400, "invalid_reset_token", "This reset request has expired - please start again");
  const int64_t user_id = s.i64(0);
  s.run();
  c.exec("UPDATE password_reset_tokens SET used = 1 WHERE token_hash = ?", sha256_hex(token));
  // A new password ends every session signed in with the old one.
  c.exec("UPDATE users SET password_hash = ?, token_version = token_version + 1 WHERE id = ?", *hash, user_id);
  tx.commit();
  return ok();
}

}  // namespace

void register_auth_routes(App& app) {
  auto& r = app.router();
  r.add("POST", "/api/auth/register", Access::open, register_user);
  r.add("POST", "/api/auth/login", Access::open, login);
  r.add("POST", "/api/auth/forgot_password", Access::open, forgot_password);
  r.add("POST", "/api/auth/verify_reset_code", Access::open, verify_reset_code);
  r.add("POST", "/api/auth/reset_password", Access::open, reset_password);
}

}  // namespace varnel
