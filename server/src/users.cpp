/*
 * Reads and writes user rows through the caller's Connection, together with the simulated account
 * a demo user owns. Both look-ups add their condition to one shared column list and hand the row
 * to read_user, so the list and the reader have to change together. E-mails are matched by a
 * trimmed, lower-cased copy that insert_user stores beside the address as given. Inserting a demo
 * user goes on to ensure_sim_account, whose row sim_account_json reads back.
 */
#include "users.hpp"

#include "fields.hpp"

namespace varnel {

namespace {
// The order fixes the indexes in read_user, and the trailing space lets a WHERE clause follow
// directly.
constexpr const char* k_columns =
    "SELECT id, email, first_name, last_name, role, status, country_name, favorite_symbol, token_version, "
    "password_hash, viewing_version, manages_operators FROM users ";

User read_user(const Statement& s) {
  User u;
  u.id = s.i64(0);
  u.email = s.text(1);
  u.first_name = s.text(2);
  u.last_name = s.text(3);
  u.role = s.text(4);
  u.status = s.text(5);
  u.country_name = s.opt_text(6);
  u.favorite_symbol = s.opt_text(7);
  u.token_version = s.i64(8);
  u.password_hash = s.text(9);
  u.viewing_version = s.i64(10);
  u.manages_operators = s.boolean(11);
  return u;
}
}  // namespace

std::string User::name() const {
  if (last_name.empty()) return first_name;
  if (first_name.empty()) return last_name;
  return first_name + " " + last_name;
}

std::optional<User> find_user_by_id(Connection& c, int64_t id) {
  auto s = c.query(std::string(k_columns) + "WHERE id = ?", id);
  if (!s.next()) return std::nullopt;
  return read_user(s);
}

std::optional<User> find_user_by_email(Connection& c, std::string_view email) {
  auto s = c.query(std::string(k_columns) + "WHERE email_norm = ?", lower_ascii(trim(email)));
  if (!s.next()) return std::nullopt;
  return read_user(s);
}

nlohmann::json user_json(const User& u) {
  return {{"id", u.id},     {"name", u.name()},           {"email", u.email},
          {"role", u.role}, {"first_name", u.first_name}, {"last_name", u.last_name}};
}

std::optional<int64_t> insert_user(Connection& c, const NewUser& u, int64_t now) {
  const std::string norm = lower_ascii(trim(u.email));
  auto exists = c.query("SELECT 1 FROM users WHERE email_norm = ?", norm);
  // A taken address is answered before anything is written.
  if (exists.next()) return std::nullopt;
  const int64_t id = c.insert(
      "INSERT INTO users (email, email_norm, first_name, last_name, password_hash, role, country_code, "
      "country_name, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?) RETURNING id",
      u.email, norm, u.first_name, u.last_name, u.password_hash, u.role, u.country_code, u.country_name, now);
  // Comes after the insert because the simulated account is keyed by the new id.
  if (u.role == "demo") ensure_sim_account(c, id, now);
  return id;
}

void ensure_sim_account(Connection& c, int64_t user_id, int64_t now) {
  // Login ids shaped like the broker's so that the account screens treat them alike.
  const std::string real = "CR" + std::to_string(9000000 + user_id);
  // User 42 gets CR9000042 and VRTC9000042.
  const std::string demo = "VRTC" + std::to_string(9000000 + user_id);
  // A user who already has an account keeps it, balances included, because a conflicting row is
  // skipped.
  c.exec(
      "INSERT INTO sim_accounts (user_id, real_loginid, demo_loginid, real_balance, demo_balance, "
      "currency, updated_at) VALUES (?, ?, ?, 10000, 10000, 'USD', ?) ON CONFLICT DO NOTHING",
      user_id, real, demo, now);
}

nlohmann::json sim_account_json(Connection& c, int64_t user_id) {
  auto s = c.query(
      "SELECT real_loginid, demo_loginid, real_balance, demo_balance, currency FROM sim_accounts WHERE "
      "user_id = ?",
      user_id);
  // The nullptr becomes a JSON null.
  if (!s.next()) return nullptr;
  return {{"real_loginid", s.text(0)},
          {"demo_loginid", s.text(1)},
          {"real_balance", s.f64(2)},
          {"demo_balance", s.f64(3)},
          {"currency", s.text(4)}};
}

}  // namespace varnel
