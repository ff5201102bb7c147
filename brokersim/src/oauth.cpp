/*
 * Issues, checks and withdraws the credentials of an authorization code sign-in. issue_code stores
 * a code with its PKCE challenge and a random family id; exchange_code swaps it for an access and
 * refresh pair in that family, and refresh swaps a refresh token for a new pair in the same
 * family. The family ties the steps together: presenting a code or refresh token that is recorded
 * as spent withdraws the family's live tokens. Form tokens are a separate, short-lived set. The
 * token maps can be saved and restored through to_json and from_json, while codes and form tokens
 * live in memory alone.
 */
#include "oauth.hpp"

#include <algorithm>
#include <cctype>

#include "crypto.hpp"
#include "varnel/common/codec.hpp"

namespace brokersim {

namespace common = varnel::common;

using nlohmann::json;

namespace {
bool valid_verifier(std::string_view v) {
  // RFC 7636: 43 to 128 characters of [A-Z a-z 0-9 - . _ ~].
  if (v.size() < 43 || v.size() > 128) return false;
  return std::all_of(v.begin(), v.end(), [](char c) {
    // The cast matters: isalnum is undefined for a negative char, which a byte above 127 can be.
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_' || c == '~';
  });
}
}  // namespace

// A code stays known for a second code_lifetime after it expires, so a late replay is still
// recognised. Issued at now = 1000, it expires at 1300 and is dropped by the first call here at
// 1601 or later.
std::string OAuthStore::issue_code(std::string client_id, std::string redirect_uri, std::string challenge,
                                   std::string user, std::int64_t now) {
  // Drop codes that can no longer be used so the table stays small.
  std::erase_if(m_codes, [now](const auto& kv) { return kv.second.expires_at + code_lifetime < now; });
  std::string code = random_token(32);
  m_codes[common::sha256_hex(code)] = {std::move(client_id), std::move(redirect_uri), std::move(challenge),
                                       std::move(user),      now + code_lifetime,     false,
                                       random_token(12)};
  return code;
}

// The raw tokens leave in the returned set and the maps are keyed by their hashes. Earlier access
// tokens of the family are left in place, so after a refresh the old one works until its own hour
// ends.
TokenSet OAuthStore::issue_tokens(const std::string& user, const std::string& client_id,
                                  const std::string& family, std::int64_t now) {
  TokenSet t{random_token(32), random_token(32), access_lifetime};
  m_access[common::sha256_hex(t.access_token)] = {user, client_id, family, now + access_lifetime};
  m_refresh[common::sha256_hex(t.refresh_token)] = {user, client_id, family, now + refresh_lifetime};
  return t;
}

// Leaves m_used_refresh alone, so a spent token of the family goes on being reported as already
// used. Pass a string that lives outside m_access and m_refresh: a reference into either would
// dangle once its own entry is erased here.
void OAuthStore::revoke_family(const std::string& family) {
  std::erase_if(m_access, [&](const auto& kv) { return kv.second.family == family; });
  std::erase_if(m_refresh, [&](const auto& kv) { return kv.second.family == family; });
}

std::expected<TokenSet, OAuthError> OAuthStore::exchange_code(std::string_view code,
                                                              std::string_view client_id,
                                                              std::string_view redirect_uri,
                                                              std::string_view verifier, std::int64_t now) {
  if (code.empty() || client_id.empty() || redirect_uri.empty() || verifier.empty()) {
    return std::unexpected(
        OAuthError{"invalid_request", "code, client_id, redirect_uri and code_verifier are required"});
  }
  auto it = m_codes.find(common::sha256_hex(code));
  if (it == m_codes.end()) return std::unexpected(OAuthError{"invalid_grant", "Unknown authorization code"});
  auto& rec = it->second;
  // Tested before expiry, so a replay after the 300 seconds still withdraws the family while the
  // record is kept.
  if (rec.used) {
    // A replayed code may mean it leaked: the tokens it produced are withdrawn too.
    revoke_family(rec.family);
    return std::unexpected(OAuthError{"invalid_grant", "Authorization code has already been used"});
  }
  if (rec.expires_at <= now)
    return std::unexpected(OAuthError{"invalid_grant", "Authorization code has expired"});
  // A wrong client or redirect_uri leaves the code unspent, unlike a failed verifier below.
  if (rec.client_id != client_id) {
    return std::unexpected(OAuthError{"invalid_grant", "Authorization code was issued to another client"});
  }
  if (rec.redirect_uri != redirect_uri) {
    return std::unexpected(
        OAuthError{"invalid_grant", "redirect_uri does not match the authorization request"});
  }
  // One failed verifier spends the code, so a second guess is not possible. The next attempt lands
  // in the used branch above, where the family has no tokens yet.
  if (!valid_verifier(verifier) || !constant_time_equal(pkce_challenge(verifier), rec.challenge)) {
    rec.used = true;
    return std::unexpected(OAuthError{"invalid_grant", "PKCE verification failed"});
  }
  rec.used = true;
  return issue_tokens(rec.user, rec.client_id, rec.family, now);
}

std::expected<TokenSet, OAuthError> OAuthStore::refresh(std::string_view refresh_token,
                                                        std::string_view client_id, std::int64_t now) {
  if (refresh_token.empty() || client_id.empty()) {
    return std::unexpected(OAuthError{"invalid_request", "refresh_token and client_id are required"});
  }
  // Runs before the lookup, so a spent token past its own expiry is answered as invalid, not as
  // already used.
  std::erase_if(m_used_refresh, [now](const auto& kv) { return kv.second.expires_at <= now; });
  const std::string hash = common::sha256_hex(refresh_token);
  // An exchanged token is gone from m_refresh, so without this earlier lookup its reuse would pass
  // for an unknown token.
  if (auto used = m_used_refresh.find(hash); used != m_used_refresh.end()) {
    // Someone holds a copy of a token that was already exchanged: nothing from that sign-in is
    // trusted any more, neither the thief's tokens nor the owner's.
    revoke_family(used->second.family);
    return std::unexpected(OAuthError{"invalid_grant", "Refresh token has already been used"});
  }
  auto it = m_refresh.find(hash);
  if (it == m_refresh.end()) return std::unexpected(OAuthError{"invalid_grant", "Invalid refresh token"});
  if (it->second.client_id != client_id) {
    return std::unexpected(OAuthError{"invalid_grant", "Refresh token was issued to another client"});
  }
  if (it->second.expires_at <= now) {
    m_refresh.erase(it);
    return std::unexpected(OAuthError{"invalid_grant", "Refresh token has expired"});
  }
  // Copied, not referenced: the erase below destroys the entry while its fields are still needed.
  // The new refresh token gets a full refresh_lifetime from now, so regular use keeps a sign-in
  // going.
  const TokenRecord rec = it->second;
  m_used_refresh[hash] = rec;
  m_refresh.erase(it);  // refresh tokens rotate: each works once
  return issue_tokens(rec.user, rec.client_id, rec.family, now);
}

std::expected<std::string, TokenProblem> OAuthStore::user_for_access(std::string_view access_token,
                                                                     std::int64_t now) const {
  auto it = m_access.find(common::sha256_hex(access_token));
  if (it == m_access.end()) return std::unexpected(TokenProblem::unknown);
  if (it->second.expires_at <= now) return std::unexpected(TokenProblem::expired);
  return it->second.user;
}

int OAuthStore::expire(std::optional<std::string_view> access_token) {
  int changed = 0;
  if (access_token) {
    auto it = m_access.find(common::sha256_hex(*access_token));
    if (it != m_access.end()) {
      // Set to zero rather than erased, so user_for_access answers expired instead of unknown.
      // Refresh tokens are untouched and can still fetch a new pair.
      it->second.expires_at = 0;
      ++changed;
    }
    return changed;
  }
  for (auto& [hash, rec] : m_access) {
    if (rec.expires_at != 0) ++changed;
    rec.expires_at = 0;
  }
  return changed;
}

std::string OAuthStore::issue_form_token(const std::string& binding, std::int64_t now) {
  std::erase_if(m_forms, [now](const auto& kv) { return kv.second.expires_at <= now; });
  std::string token = random_token(24);
  // Keyed by the token itself, not a hash, as to_json does not write this map. The token lasts
  // half an hour.
  m_forms[token] = {binding, now + 1800};
  return token;
}

bool OAuthStore::take_form_token(const std::string& token, const std::string& binding, std::int64_t now) {
  auto it = m_forms.find(token);
  if (it == m_forms.end()) return false;
  const bool ok = it->second.expires_at > now && it->second.binding == binding;
  // Erased whether or not it matched, so a wrong binding uses the token up as well.
  m_forms.erase(it);
  return ok;
}

void OAuthStore::clear() {
  m_forms.clear();
  m_codes.clear();
  m_access.clear();
  m_refresh.clear();
  m_used_refresh.clear();
}

// Codes and form tokens are left out, so a sign-in under way during a restart has to begin again.
json OAuthStore::to_json() const {
  auto tokens = [](const std::map<std::string, TokenRecord>& m) {
    json out = json::object();
    for (const auto& [hash, r] : m) {
      out[hash] = {
          {"user", r.user}, {"client_id", r.client_id}, {"family", r.family}, {"expires_at", r.expires_at}};
    }
    return out;
  };
  return {
      {"access", tokens(m_access)}, {"refresh", tokens(m_refresh)}, {"used_refresh", tokens(m_used_refresh)}};
}

void OAuthStore::from_json(const json& j, std::int64_t now) {
  auto tokens = [now](const json& in, std::int64_t lifetime) {
    std::map<std::string, TokenRecord> out;
    for (const auto& [hash, r] : in.items()) {
      // With now = 1000, an access entry saved with expires_at 9000 is cut to 4600. An earlier
      // time is kept, so a zero set by expire survives a reload.
      out[hash] = {r.at("user").get<std::string>(), r.at("client_id").get<std::string>(),
                   r.at("family").get<std::string>(),
                   std::min(r.at("expires_at").get<std::int64_t>(), now + lifetime)};
    }
    return out;
  };
  // The maps are built in full before a member is replaced: at() and get() throw on a missing or
  // mistyped field, and the store then keeps its former content. A missing used_refresh counts as
  // empty.
  auto access = tokens(j.at("access"), access_lifetime);
  auto refresh = tokens(j.at("refresh"), refresh_lifetime);
  auto used = j.contains("used_refresh") ? tokens(j.at("used_refresh"), refresh_lifetime)
                                         : std::map<std::string, TokenRecord>();
  m_access = std::move(access);
  m_refresh = std::move(refresh);
  m_used_refresh = std::move(used);
}

}  // namespace brokersim
