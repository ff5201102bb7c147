/*
 * Builds an error's JSON body and throws it inside a refusal that already holds the serialized
 * answer.
 */
#include "api_error.hpp"

namespace varnel {

nlohmann::json ApiError::body() const { return {{"error", {{"code", code}, {"message", message}}}}; }

// The base is built first, so the body is made before e is moved into the member. Invalid UTF-8 in
// a message is replaced, since dump would otherwise throw.
ApiFailure::ApiFailure(ApiError e)
    : common::Refusal{static_cast<unsigned>(e.status),
                      "application/json",
                      e.body().dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
                      {}},
      error(std::move(e)) {}

void fail(int status, std::string code, std::string message) {
  fail(ApiError{status, std::move(code), std::move(message)});
}

void fail(ApiError error) { throw ApiFailure(std::move(error)); }

}  // namespace varnel
