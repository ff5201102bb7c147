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
  // With viewer_id: the operator's token version and viewing version when the token was issued,
  // so that the operator's sign-out or return to the console ends it.
  int64_t viewer_token_version = 0;
  int64_t viewing_version = 0;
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
