#pragma once
#include <nlohmann/json.hpp>
#include <string>

namespace varnel {

// A refusal the client sees as {"error":{"code","message"}} with an HTTP status.
struct ApiError {
  int status = 400;
  std::string code;
  std::string message;

  [[nodiscard]] nlohmann::json body() const;
};

// Handlers throw this; the router turns it into the error body.
struct ApiFailure {
  ApiError error;
};

[[noreturn]] void fail(int status, std::string code, std::string message);

}  // namespace varnel
