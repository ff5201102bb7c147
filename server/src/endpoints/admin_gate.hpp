#pragma once
// What every operator endpoint shares: who may call them, the record of what operators change,
// the paging of the long lists, and the look-up of the user an action names.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "api_error.hpp"
#include "db.hpp"

namespace varnel {

struct Caller;
class Context;
struct User;

// The refusal of a caller on an operator endpoint, or none: a viewing token first (it must never
// reach the console), then a suspended account, then any role but "admin". The caller's record
// comes fresh from the database, so a change of role or status counts at once.
[[nodiscard]] std::optional<ApiError> operator_refusal(const Caller& caller);
// While an operator views the application as a user, only reading is allowed.
[[nodiscard]] std::optional<ApiError> viewing_refusal(const Caller& caller, std::string_view method);

// One row of the operator audit. `target` names what was changed ("user:12", "settings",
// "product:bot-x", ...); `target_user` is set when the change concerns one user's account, so
// that user's detail page lists it. `details` is stored as JSON text.
struct AuditEntry {
  std::string action;
  std::string target;
  std::optional<int64_t> target_user;
  nlohmann::json details = nlohmann::json::object();
};
void audit(Context& ctx, const AuditEntry& entry);
// Who made a change, for audit rows written after the request's context is gone (slow work).
struct AuditOrigin {
  int64_t operator_id = 0;
  std::string client_address;
  bool while_viewing = false;
};
[[nodiscard]] AuditOrigin audit_origin(const Context& ctx);
void audit(Connection& c, const AuditOrigin& origin, int64_t now, const AuditEntry& entry);
// A user's audit rows, newest first, in the answer form (`id`, `admin_id`, `action`, `details`,
// `created_at`); `action` narrows them to one kind when given.
[[nodiscard]] nlohmann::json user_audit_json(Connection& c, int64_t user_id,
                                             std::optional<std::string_view> action = std::nullopt);

// A user's journalled sessions, newest first (the simulated ones only when asked), in the answer form.
[[nodiscard]] nlohmann::json user_sessions_json(Connection& c, int64_t user_id, bool simulated_only);

// A UTC time text "YYYY-MM-DDTHH:MM", "YYYY-MM-DD HH:MM" or either with ":SS" as epoch seconds;
// none for anything else (including dates that do not exist).
[[nodiscard]] std::optional<int64_t> parse_utc_minute_text(std::string_view text);

// The page of a paged list: `page` from the query (1 when absent; 400 when not a whole number of 1
// or more) and `search` (trimmed; empty reads as none) as a LIKE pattern with its wildcards escaped
// (use with ESCAPE '\').
struct Paging {
  static constexpr int64_t per_page = 25;
  int64_t page = 1;
  std::optional<std::string> pattern;
  [[nodiscard]] int64_t offset() const { return (page - 1) * per_page; }
  [[nodiscard]] nlohmann::json answer(int64_t total) const {
    return {{"total", total}, {"per_page", per_page}, {"page", page}};
  }
};
[[nodiscard]] Paging read_paging(const Context& ctx);
// `%text%` with '%', '_' and '\' taken literally under ESCAPE '\'.
[[nodiscard]] std::string like_contains(std::string_view text);

// The user a `user_id` body member or query names; 400 when missing or malformed, 404 when unknown.
[[nodiscard]] User target_user_from_body(Context& ctx);
[[nodiscard]] User target_user_from_query(Context& ctx);

}  // namespace varnel
