#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "db.hpp"

namespace varnel {

struct User {
  int64_t id = 0;
  std::string email;
  std::string first_name;
  std::string last_name;
  std::string role;    // "user", "admin" or "demo"
  std::string status;  // "active" or "suspended"
  std::optional<std::string> country_name;
  std::optional<std::string> favorite_symbol;
  int64_t token_version = 0;
  std::string password_hash;
  // Raised when the operator returns from viewing the application as a user (ends viewing tokens).
  int64_t viewing_version = 0;
  // An operator who may demote or suspend other operators.
  bool manages_operators = false;

  [[nodiscard]] std::string name() const;
  [[nodiscard]] bool suspended() const { return status == "suspended"; }
};

[[nodiscard]] std::optional<User> find_user_by_id(Connection& c, int64_t id);
[[nodiscard]] std::optional<User> find_user_by_email(Connection& c, std::string_view email);
// The record sign-in and registration answer.
[[nodiscard]] nlohmann::json user_json(const User& u);

struct NewUser {
  std::string email;
  std::string first_name;
  std::string last_name;
  std::string password_hash;
  std::string role = "user";
  std::optional<std::string> country_code;
  std::optional<std::string> country_name;
};
// Inserts the user; none when the e-mail (case-insensitively) is taken.
[[nodiscard]] std::optional<int64_t> insert_user(Connection& c, const NewUser& u, int64_t now);

// Gives a demo-role user a simulated account when they have none.
void ensure_sim_account(Connection& c, int64_t user_id, int64_t now);
// The user's simulated account in the answer form, or null.
[[nodiscard]] nlohmann::json sim_account_json(Connection& c, int64_t user_id);

}  // namespace varnel
