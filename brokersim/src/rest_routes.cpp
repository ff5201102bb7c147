// The broker's REST account endpoints: the account list and one-time WebSocket URLs.
#include <expected>

#include "broker.hpp"
#include "routes.hpp"

namespace brokersim {

using nlohmann::json;

namespace {
constexpr std::string_view accounts_path = "/trading/v1/options/accounts";

std::expected<std::string, http_response> authorise(broker& b, const http_request& req) {
  auto token = bearer_token(req);
  if (!token) return std::unexpected(rest_error(req, http::status::unauthorized, "Unauthorized", "Missing access token."));
  auto user = b.oauth().user_for_access(*token, b.now());
  if (!user) {
    return user.error() == token_problem::expired
               ? std::unexpected(rest_error(req, http::status::unauthorized, "TokenExpired", "The access token has expired."))
               : std::unexpected(rest_error(req, http::status::unauthorized, "InvalidToken", "The access token is invalid."));
  }
  return *user;
}

http_response list_accounts(broker& b, const http_request& req, const std::string& user) {
  json data = json::array();
  for (auto* a : b.accounts().accounts_of(user)) {
    data.push_back({{"account_id", a->loginid}, {"account_type", a->demo ? "demo" : "real"},
                    {"currency", a->currency},   {"balance", a->balance},
                    {"status", "active"},        {"group", "row"}});
  }
  const auto count = data.size();
  return json_response(req, http::status::ok, {{"data", data}, {"meta", {{"count", count}}}});
}

http_response issue_otp(broker& b, const http_request& req, const std::string& user, const std::string& id) {
  account* a = b.accounts().find_account(id);
  if (!a || a->user != user) {
    return rest_error(req, http::status::not_found, "AccountNotFound", "No such account on this login.");
  }
  const std::string otp = b.issue_otp(a->loginid, user);
  const std::string url = "ws://127.0.0.1:" + std::to_string(b.port()) + "/trading/v1/options/ws/" +
                          (a->demo ? "demo" : "real") + "?otp=" + otp;
  return json_response(req, http::status::ok, {{"data", {{"url", url}}}});
}
}  // namespace

std::optional<http_response> handle_rest(broker& b, const http_request& req) {
  const std::string path = target_path(req.target());
  if (!path.starts_with(accounts_path)) return std::nullopt;
  const std::string_view rest = std::string_view(path).substr(accounts_path.size());

  if (rest.empty() || rest == "/") {
    if (req.method() != http::verb::get) return rest_error(req, http::status::method_not_allowed, "MethodNotAllowed", "Use GET.");
    auto user = authorise(b, req);
    if (!user) return user.error();
    return list_accounts(b, req, *user);
  }
  // /{id}/otp
  if (rest.size() > 5 && rest.front() == '/' && rest.ends_with("/otp")) {
    const std::string id(rest.substr(1, rest.size() - 5));
    if (id.empty() || id.find('/') != std::string::npos) return std::nullopt;
    if (req.method() != http::verb::post) return rest_error(req, http::status::method_not_allowed, "MethodNotAllowed", "Use POST.");
    auto user = authorise(b, req);
    if (!user) return user.error();
    return issue_otp(b, req, *user, id);
  }
  return std::nullopt;
}

}  // namespace brokersim
