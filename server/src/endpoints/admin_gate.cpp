// Access to the operator endpoints, the operator audit, paging and the target user look-up.
#include "admin_gate.hpp"

#include "app.hpp"
#include "fields.hpp"

namespace varnel {

// Supplies the operator endpoints with access refusals, audit rows, paging with search, and the
// look-up of the user an action names. The refusal functions return an error or nothing and leave
// the answer to their caller, while paging and look-up end the request through `fail`. Both
// `audit` overloads end in the same INSERT. The one taking a `Context` writes on `ctx.db()`, so a
// row recorded while a handler has a transaction open there is committed or lost together with the
// change it describes.
std::optional<ApiError> operator_refusal(const Caller& caller) {
  if (caller.viewer_id != 0)
    return ApiError{403, "viewing_read_only", "Return to your operator session to use the console"};
  if (caller.user.suspended())
    return ApiError{403, "account_suspended", "Your Varnel account has been suspended"};
  if (caller.user.role != "admin") return ApiError{403, "forbidden", "Operators only"};
  return std::nullopt;
}

std::optional<ApiError> viewing_refusal(const Caller& caller, std::string_view method) {
  // The method is compared exactly, so only these two upper-case names count as reading.
  if (caller.viewer_id == 0 || method == "GET" || method == "HEAD") return std::nullopt;
  return ApiError{403, "viewing_read_only", "Viewing as a user is read-only"};
}

AuditOrigin audit_origin(const Context& ctx) {
  return {ctx.me().id, ctx.client_address(), ctx.viewer_id() != 0};
}

void audit(Connection& c, const AuditOrigin& origin, int64_t now, const AuditEntry& entry) {
  // The replace handler puts a substitute character in place of invalid UTF-8 in `details`.
  // Without it `dump` would throw, and the change being recorded would fail with it.
  c.exec(
      "INSERT INTO operator_audit (operator_id, action, target, target_user_id, details, client_address, "
      "while_viewing, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
      origin.operator_id, entry.action, entry.target, entry.target_user,
      entry.details.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), origin.client_address,
      origin.while_viewing, now);
}

void audit(Context& ctx, const AuditEntry& entry) { audit(ctx.db(), audit_origin(ctx), ctx.now(), entry); }

nlohmann::json user_audit_json(Connection& c, int64_t user_id, std::optional<std::string_view> action) {
  constexpr int64_t k_limit = 200;
  nlohmann::json out = nlohmann::json::array();
  // `action` is bound twice, once for the NULL test that switches the filter off and once for the
  // comparison.
  auto s = c.query(
      "SELECT id, operator_id, action, details, created_at FROM operator_audit WHERE target_user_id = ? "
      "AND (CAST(? AS TEXT) IS NULL OR action = ?) ORDER BY id DESC LIMIT ?",
      user_id, action ? std::optional<std::string>(*action) : std::nullopt,
      action ? std::optional<std::string>(*action) : std::nullopt, k_limit);
  while (s.next())
    out.push_back({{"id", s.i64(0)},
                   {"admin_id", s.i64(1)},
                   {"action", s.text(2)},
                   {"details", s.text(3)},
                   {"created_at", s.j_time(4)}});
  return out;
}

std::string like_contains(std::string_view text) {
  std::string out = "%";
  for (const char ch : text) {
    // The backslash is escaped too, or it would swallow the character after it. "50%_a" becomes
    // "%50\%\_a%".
    if (ch == '%' || ch == '_' || ch == '\\') out += '\\';
    out += ch;
  }
  out += '%';
  return out;
}

Paging read_paging(const Context& ctx) {
  Paging p;
  if (auto page = ctx.query("page"); page && !page->empty()) {
    auto n = parse_int(*page);
    // The upper bound keeps `offset()` small: page 1000000 gives 999999 * 25 = 24999975.
    if (!n || *n < 1 || *n > 1'000'000) fail(400, "invalid_field", "page must be a whole number from 1");
    p.page = *n;
  }
  if (auto search = ctx.query("search")) {
    const std::string text = trim(*search);
    // The limit counts bytes of the trimmed text, not characters.
    if (text.size() > 200) fail(400, "invalid_field", "search is too long");
    if (!text.empty()) p.pattern = like_contains(text);
  }
  return p;
}

namespace {
User must_find(Context& ctx, int64_t id) {
  auto user = find_user_by_id(ctx.db(), id);
  if (!user) fail(404, "user_not_found", "No such user");
  return *user;
}
}  // namespace

User target_user_from_body(Context& ctx) { return must_find(ctx, ctx.fields().integer("user_id")); }

User target_user_from_query(Context& ctx) {
  const auto text = ctx.query("user_id");
  // A missing and an unreadable `user_id` both end as an empty `id` and get the same 400.
  const auto id = text ? parse_int(*text) : std::nullopt;
  if (!id) fail(400, "invalid_field", "user_id must be a whole number");
  return must_find(ctx, *id);
}

}  // namespace varnel
