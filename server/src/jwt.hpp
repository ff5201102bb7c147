#pragma once
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace varnel {

struct TokenClaims {
  int64_t user_id = 0;
  int64_t token_version = 0;
  int64_t issued_at = 0;
  int64_t expires_at = 0;
  // Set on a token with which an operator views the application as this user; 0 otherwise.
  int64_t viewer_id = 0;
};

enum class TokenError { malformed, bad_signature, wrong_algorithm, expired };

// HS256 JSON Web Tokens. Only "HS256" is accepted on the way in; "none" and every other
// algorithm are refused.
class Jwt {
 public:
  explicit Jwt(std::string secret) : m_secret(std::move(secret)) {}
  [[nodiscard]] std::string sign(const TokenClaims& claims) const;
  [[nodiscard]] std::expected<TokenClaims, TokenError> verify(std::string_view token, int64_t now) const;

 private:
  std::string m_secret;
};

}  // namespace varnel
