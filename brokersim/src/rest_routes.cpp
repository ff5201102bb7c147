// The broker's REST account endpoints: the account list and one-time WebSocket URLs.
#include "broker.hpp"
#include "routes.hpp"

namespace brokersim {

using nlohmann::json;

namespace {

// The login behind the request's access token; refuses the request without a valid one.
std::string authorise(Broker& b, const Request& req) {
  // The login is returned only for a token that is present, known and unexpired. refuse_rest must
  // not return, because the lines after these checks dereference token and user.
  auto token = bearer_token(req);
  if (!token) refuse_rest(http::status::unauthorized, "Unauthorized", "Missing access token.");
  auto user = b.oauth().user_for_access(*token, b.now());
  if (!user) {
    if (user.error() == TokenProblem::expired)
      refuse_rest(http::status::unauthorized, "TokenExpired", "The access token has expired.");
    refuse_rest(http::status::unauthorized, "InvalidToken", "The access token is invalid.");
  }
  return *user;
}

// A login without accounts gets an empty data array and a count of 0, not an error.
Response list_accounts(Broker& b, const Request& req, const std::string& user) {
  json data = json::array();
  for (auto* a : b.accounts().accounts_of(user)) {
    data.push_back({{"account_id", a->loginid},
                    {"account_type", a->demo ? "demo" : "real"},
                    {"currency", a->currency},
                    {"balance", a->balance},
                    {"status", "active"},
                    {"group", "row"}});
  }
  const auto count = data.size();
  return json_response(req, http::status::ok, {{"data", data}, {"meta", {{"count", count}}}});
}

Response issue_otp(Broker& b, const Request& req, const std::string& user, const std::string& id) {
  Account* a = b.accounts().find_account(id);
  // An id that belongs to another login gets the same 404 as an unknown id, so the answer does not
  // tell the two apart.
  if (!a || a->user != user) {
    return rest_error(req, http::status::not_found, "AccountNotFound", "No such account on this login.");
  }
  const std::string otp = b.issue_otp(a->loginid, user);
  // The account type becomes the last path segment: "/ws/demo?otp=..." for a demo account,
  // "/ws/real?otp=..." for a real one. The port is the one Server took from its listener.
  const std::string url = "ws://127.0.0.1:" + std::to_string(b.port()) + "/trading/v1/options/ws/" +
                          (a->demo ? "demo" : "real") + "?otp=" + otp;
  return json_response(req, http::status::ok, {{"data", {{"url", url}}}});
}
}  // namespace

void add_rest_routes(Routes& routes) {
  const std::string accounts = "/trading/v1/options/accounts";
  routes.add("GET", accounts, [](Broker& b, const Request& req, const auto&) {
    return list_accounts(b, req, authorise(b, req));
  });
  // This answers without calling authorise, so a wrong method is reported even to a caller that
  // sent no token.
  routes.add("*", accounts, [](Broker&, const Request& req, const auto&) {
    return rest_error(req, http::status::method_not_allowed, "MethodNotAllowed", "Use GET.");
  });
  routes.add("POST", accounts + "/*/otp",
             [](Broker& b, const Request& req, const std::vector<std::string>& params) {
               // The token is checked before the account is looked up. params.at(0) is the path
               // part matched by "*", so ".../accounts/A1/otp" gives "A1".
               const std::string user = authorise(b, req);
               return issue_otp(b, req, user, params.at(0));
             });
  routes.add("*", accounts + "/*/otp", [](Broker&, const Request& req, const auto&) {
    return rest_error(req, http::status::method_not_allowed, "MethodNotAllowed", "Use POST.");
  });
}

}  // namespace brokersim
