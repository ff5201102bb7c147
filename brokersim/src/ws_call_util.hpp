#pragma once
// Helpers shared by the WebSocket call handlers.
#include <cstdint>
#include <expected>
#include <functional>
#include <vector>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace brokersim {

class Broker;
class WsSession;

struct ApiError {
  std::string code;
  std::string message;
};

using CallResult = std::expected<nlohmann::json, ApiError>;

struct CallContext {
  Broker& b;
  WsSession& s;
  const nlohmann::json& req;
  bool subscribe;
  std::vector<std::function<void()>> after;  // notifications that follow the answer
};

// A request field, or null when absent (reading a missing key of a const json is not allowed).
inline const nlohmann::json& field(const nlohmann::json& req, const char* name) {
  static const nlohmann::json null_value;
  auto it = req.find(name);
  return it == req.end() ? null_value : *it;
}

inline ApiError invalid_input(const std::string& field) {
  return {"InputValidationFailed", "Input validation failed: " + field};
}
inline ApiError auth_required() { return {"AuthorizationRequired", "Please log in."}; }

// The request's canonical text without the envelope fields: two requests for the same stream
// have the same key whatever the order of their fields.
std::string request_key(const nlohmann::json& req);
std::string price_text(double v);                                 // 3 decimals
std::string money_text(double v);                                 // 2 decimals
std::optional<std::int64_t> as_integer(const nlohmann::json& v);  // integer or integer text
std::optional<double> as_number(const nlohmann::json& v);         // number or numeric text

CallResult call_balance(CallContext& c);
CallResult call_proposal(CallContext& c);
CallResult call_buy(CallContext& c);
CallResult call_sell(CallContext& c);
CallResult call_open_contract(CallContext& c);
CallResult call_portfolio(CallContext& c);

}  // namespace brokersim
