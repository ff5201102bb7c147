#pragma once
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace brokersim {

struct OAuthError {
  std::string error;  // invalid_request, invalid_grant, unsupported_grant_type ...
  std::string description;
};

struct TokenSet {
  std::string access_token;
  std::string refresh_token;
  std::int64_t expires_in = 0;
};

enum class TokenProblem { unknown, expired };

// Authorisation codes, access and refresh tokens. Tokens are kept only as SHA-256 hashes so the
// state file never holds a usable secret. Times are epoch seconds from the caller's clock.
class OAuthStore {
 public:
  static constexpr std::int64_t code_lifetime = 300;
  static constexpr std::int64_t access_lifetime = 3600;
  static constexpr std::int64_t refresh_lifetime = 30 * 86400;

  std::string issue_code(std::string client_id, std::string redirect_uri, std::string challenge,
                         std::string user, std::int64_t now);
  std::expected<TokenSet, OAuthError> exchange_code(std::string_view code, std::string_view client_id,
                                                    std::string_view redirect_uri, std::string_view verifier,
                                                    std::int64_t now);
  std::expected<TokenSet, OAuthError> refresh(std::string_view refresh_token, std::string_view client_id,
                                              std::int64_t now);
  std::expected<std::string, TokenProblem> user_for_access(std::string_view access_token,
                                                           std::int64_t now) const;

  // Makes every access token (or the given one) expired; answers how many changed.
  int expire(std::optional<std::string_view> access_token);
  void clear();

  // One-use tokens that tie an approval form to the page that showed it.
  std::string issue_form_token(const std::string& binding, std::int64_t now);
  bool take_form_token(const std::string& token, const std::string& binding, std::int64_t now);

  std::size_t access_token_count() const { return m_access.size(); }

  nlohmann::json to_json() const;
  // `now` caps lifetimes written by older versions, whose refresh tokens never expired.
  void from_json(const nlohmann::json& j, std::int64_t now);

 private:
  struct CodeRecord {
    std::string client_id, redirect_uri, challenge, user;
    std::int64_t expires_at = 0;
    bool used = false;
    std::string family;  // tokens issued from this code, revoked if the code is replayed
  };
  struct TokenRecord {
    std::string user, client_id, family;
    std::int64_t expires_at = 0;
  };
  TokenSet issue_tokens(const std::string& user, const std::string& client_id, const std::string& family,
                        std::int64_t now);
  void revoke_family(const std::string& family);

  struct FormRecord {
    std::string binding;
    std::int64_t expires_at = 0;
  };
  std::map<std::string, FormRecord> m_forms;     // by token
  std::map<std::string, CodeRecord> m_codes;     // by code hash
  std::map<std::string, TokenRecord> m_access;   // by token hash
  std::map<std::string, TokenRecord> m_refresh;  // by token hash
  // Refresh tokens already exchanged, kept until they would have expired: a second use means the
  // token leaked, and the whole family is withdrawn.
  std::map<std::string, TokenRecord> m_used_refresh;  // by token hash
};

}  // namespace brokersim
