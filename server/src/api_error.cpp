#include "api_error.hpp"

namespace varnel {

nlohmann::json ApiError::body() const {
  return {{"error", {{"code", code}, {"message", message}}}};
}

void fail(int status, std::string code, std::string message) {
  throw ApiFailure{ApiError{status, std::move(code), std::move(message)}};
}

}  // namespace varnel
