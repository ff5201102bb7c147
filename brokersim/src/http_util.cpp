/*
 * Builds the simulator's HTTP answers. The JSON and error helpers end in make_response(), which
 * sets the common headers, while refuse_rest() carries the same REST error body out of a handler
 * as a refusal.
 */
#include "http_util.hpp"

#include <cctype>

#include "varnel/common/refusal.hpp"

namespace brokersim {

// Works in one pass over the input, so the ampersands it writes are not escaped again: "a<b"
// becomes "a&lt;b". Both quote characters are covered, which allows the result inside quoted
// attributes.
std::string html_escape(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

Response make_response(const Request& req, http::status status, std::string content_type, std::string body) {
  Response res{status, req.version()};
  res.set(http::field::server, "varnel-brokersim");
  res.set(http::field::content_type, content_type);
  res.set(http::field::cache_control, "no-store");
  // The answer follows the request's version and connection choice, so callers without a real
  // request must set both on a dummy.
  res.keep_alive(req.keep_alive());
  res.body() = std::move(body);
  // Must follow the body assignment, because it derives Content-Length from the body.
  res.prepare_payload();
  return res;
}

Response json_response(const Request& req, http::status status, const nlohmann::json& body) {
  return make_response(req, status, "application/json", body.dump());
}

namespace {
nlohmann::json rest_error_body(http::status status, const std::string& code, const std::string& message) {
  const int s = static_cast<int>(status);
  // The documented form only: a client must read the reason from `errors`, as at the broker.
  return {{"errors", {{{"status", s}, {"code", code}, {"message", message}}}},
          {"meta", nlohmann::json::object()}};
}
}  // namespace

Response rest_error(const Request& req, http::status status, const std::string& code,
                    const std::string& message) {
  return json_response(req, status, rest_error_body(status, code, message));
}

Response oauth_error(const Request& req, http::status status, const std::string& error,
                     const std::string& description) {
  return json_response(req, status, {{"error", error}, {"error_description", description}});
}

Response fault_response(const Request& req, const std::string& path, http::status status,
                        const std::string& code, const std::string& message) {
  if (path.starts_with("/oauth2/")) {
    const unsigned s = static_cast<unsigned>(status);
    // 503 has to be tested before the general 5xx case. So 503 gives "temporarily_unavailable",
    // 500 gives "server_error" and 429 falls through to "invalid_request"; code is used for the
    // REST form alone.
    const char* error = s == 503   ? "temporarily_unavailable"
                        : s >= 500 ? "server_error"
                        : s == 400 ? "invalid_grant"
                        : s == 401 ? "invalid_client"
                                   : "invalid_request";
    return oauth_error(req, status, error, message);
  }
  return rest_error(req, status, code, message);
}

// Does not return. The body is serialized here because a refusal carries finished text, with no
// extra headers.
void refuse_rest(http::status status, const std::string& code, const std::string& message) {
  common::refuse(
      {static_cast<unsigned>(status), "application/json", rest_error_body(status, code, message).dump(), {}});
}

std::optional<std::string> bearer_token(const Request& req) {
  auto it = req.find(http::field::authorization);
  if (it == req.end()) return std::nullopt;
  std::string_view v = it->value();
  // The scheme and its space take seven characters, so "Bearer abc" yields "abc" and "Bearer "
  // without a token yields nothing. Just these two spellings are accepted.
  if (v.size() <= 7 || !(v.substr(0, 7) == "Bearer " || v.substr(0, 7) == "bearer ")) return std::nullopt;
  return std::string(v.substr(7));
}

}  // namespace brokersim
