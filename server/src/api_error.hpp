#pragma once
#include <nlohmann/json.hpp>
#include <string>

#include "varnel/common/refusal.hpp"

namespace varnel {

// A refusal the client sees as {"error":{"code","message"}} with an HTTP status.
struct ApiError {
  int status = 400;
  std::string code;
  std::string message;

  [[nodiscard]] nlohmann::json body() const;
};

// The server's refusal (see common/refusal.hpp): the answer is the error body; the error itself
// stays readable for whoever catches it before the router does.
struct ApiFailure : common::Refusal {
  explicit ApiFailure(ApiError e);
  ApiError error;
};

[[noreturn]] void fail(int status, std::string code, std::string message);
[[noreturn]] void fail(ApiError error);

}  // namespace varnel
