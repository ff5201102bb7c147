/*
 * Signs and checks HS256 tokens made of header, payload and signature, each in Base64url and
 * joined by dots. Both directions run hmac_sha256 over the first two segments as text, and the
 * payload is decoded only after the signature has matched. Expiry is tested last, so
 * TokenError::expired means that the token passed the other checks. The version claims are only
 * carried here; comparing them with current values is left to the caller.
 */
#include "jwt.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <stdexcept>

#include <array>
#include <nlohmann/json.hpp>

#include "varnel/common/codec.hpp"

namespace varnel {

namespace {

using common::base64url_encode;

// Every segment is canonical Base64url; anything else is a malformed token.
std::expected<std::string, TokenError> base64url_decode(std::string_view text) {
  auto decoded = common::base64url_decode(text);
  if (!decoded) return std::unexpected(TokenError::malformed);
  return std::move(*decoded);
}

// One keyed HMAC context per thread and key: fetching the algorithm on every call is most of the
// cost of verifying a token.
struct MacContext {
  EVP_MAC* mac = nullptr;
  EVP_MAC_CTX* ctx = nullptr;
  std::string key;
  ~MacContext() {
    // Both calls accept null, so a context that was never set up needs no special case.
    EVP_MAC_CTX_free(ctx);
    EVP_MAC_free(mac);
  }
};

std::string hmac_sha256(std::string_view key, std::string_view data) {
  thread_local MacContext m;
  char digest_name[] = "SHA256";
  const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string("digest", digest_name, 0),
                               OSSL_PARAM_construct_end()};
  // A new key rebuilds the context. With the same key the other branch calls EVP_MAC_init with a
  // null key, which keeps the key and starts a new message.
  if (!m.ctx || m.key != key) {
    EVP_MAC_CTX_free(m.ctx);
    if (!m.mac) m.mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    m.ctx = m.mac ? EVP_MAC_CTX_new(m.mac) : nullptr;
    m.key = key;
    if (!m.ctx ||
        EVP_MAC_init(m.ctx, reinterpret_cast<const unsigned char*>(key.data()), key.size(), params) != 1)
      throw std::runtime_error("HMAC unavailable");
  } else if (EVP_MAC_init(m.ctx, nullptr, 0, nullptr) != 1) {
    throw std::runtime_error("HMAC unavailable");
  }
  std::array<unsigned char, EVP_MAX_MD_SIZE> out{};
  size_t len = 0;
  if (EVP_MAC_update(m.ctx, reinterpret_cast<const unsigned char*>(data.data()), data.size()) != 1 ||
      EVP_MAC_final(m.ctx, out.data(), &len, out.size()) != 1)
    throw std::runtime_error("HMAC failed");
  // The buffer fits the largest digest; len cuts it to the 32 bytes of SHA-256.
  return std::string(reinterpret_cast<const char*>(out.data()), len);
}

const std::string& header_segment() {
  static const std::string h = base64url_encode(R"({"alg":"HS256","typ":"JWT"})");
  return h;
}

}  // namespace

std::string Jwt::sign(const TokenClaims& claims) const {
  nlohmann::json payload = {{"sub", std::to_string(claims.user_id)},
                            {"tv", claims.token_version},
                            {"iat", claims.issued_at},
                            {"exp", claims.expires_at}};
  // A viewer_id of 0 means no viewer, and the three viewing claims are then left out together;
  // verify relies on that.
  if (claims.viewer_id != 0) {
    payload["vw"] = claims.viewer_id;
    payload["vt"] = claims.viewer_token_version;
    payload["vv"] = claims.viewing_version;
  }
  std::string signing_input = header_segment() + "." + base64url_encode(payload.dump());
  return signing_input + "." + base64url_encode(hmac_sha256(m_secret, signing_input));
}

std::expected<TokenClaims, TokenError> Jwt::verify(std::string_view token, int64_t now) const {
  // Bounds the decoding and hashing that a single token can cause.
  if (token.size() > 4096) return std::unexpected(TokenError::malformed);
  const auto dot1 = token.find('.');
  // Without a first dot, dot2 becomes npos as well, so one test covers both cases: "a.b" lacks the
  // second dot, and "a.b.c.d" fails on its third.
  const auto dot2 = dot1 == std::string_view::npos ? dot1 : token.find('.', dot1 + 1);
  if (dot2 == std::string_view::npos || token.find('.', dot2 + 1) != std::string_view::npos)
    return std::unexpected(TokenError::malformed);

  // Our own tokens carry exactly our header; anything else is read to tell why it is refused.
  if (token.substr(0, dot1) != header_segment()) {
    auto header_text = base64url_decode(token.substr(0, dot1));
    if (!header_text) return std::unexpected(header_text.error());
    // With exceptions off, bad JSON gives a discarded value, which is_object() refuses.
    const auto header = nlohmann::json::parse(*header_text, nullptr, false);
    if (!header.is_object() || !header.contains("alg") || header["alg"] != "HS256")
      return std::unexpected(TokenError::wrong_algorithm);
  }

  auto signature = base64url_decode(token.substr(dot2 + 1));
  if (!signature) return std::unexpected(signature.error());
  // Computed over the text as received, so the result does not depend on how the JSON would be
  // written again.
  const std::string expected = hmac_sha256(m_secret, token.substr(0, dot2));
  // CRYPTO_memcmp takes the same time wherever the bytes differ, so timing does not show how much
  // of a signature was right. It reads expected.size() bytes from both sides, hence the size test
  // first.
  if (signature->size() != expected.size() ||
      CRYPTO_memcmp(signature->data(), expected.data(), expected.size()) != 0)
    return std::unexpected(TokenError::bad_signature);

  // With dots at 2 and 5 the payload starts at 3 and is 5 - 2 - 1 = 2 characters long.
  auto payload_text = base64url_decode(token.substr(dot1 + 1, dot2 - dot1 - 1));
  if (!payload_text) return std::unexpected(payload_text.error());
  const auto payload = nlohmann::json::parse(*payload_text, nullptr, false);
  if (!payload.is_object() || !payload.contains("sub") || !payload["sub"].is_string() ||
      !payload.contains("exp") || !payload["exp"].is_number_integer() || !payload.contains("tv") ||
      !payload["tv"].is_number_integer())
    return std::unexpected(TokenError::malformed);

  TokenClaims claims;
  try {
    // stoll throws both for text that does not start with a number and for one out of range.
    claims.user_id = std::stoll(payload["sub"].get<std::string>());
  } catch (...) {
    return std::unexpected(TokenError::malformed);
  }
  claims.token_version = payload["tv"].get<int64_t>();
  claims.expires_at = payload["exp"].get<int64_t>();
  // Optional, unlike exp: a missing iat reads as 0.
  claims.issued_at = payload.value("iat", int64_t{0});
  if (payload.contains("vw")) {
    if (!payload["vw"].is_number_integer() || payload["vw"].get<int64_t>() <= 0)
      return std::unexpected(TokenError::malformed);
    claims.viewer_id = payload["vw"].get<int64_t>();
    // A viewing token names the operator's versions too; one without them is not ours.
    for (const char* member : {"vt", "vv"})
      if (!payload.contains(member) || !payload[member].is_number_integer())
        return std::unexpected(TokenError::malformed);
    claims.viewer_token_version = payload["vt"].get<int64_t>();
    claims.viewing_version = payload["vv"].get<int64_t>();
  }
  // The expiry second itself is already too late: exp 1000 passes at 999 and is refused at 1000.
  if (claims.expires_at <= now) return std::unexpected(TokenError::expired);
  return claims;
}

}  // namespace varnel
