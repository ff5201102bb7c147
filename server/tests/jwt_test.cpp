/*
 * Checks signing and verifying of session tokens against a fixed secret and a fixed time. Most
 * tokens come from sign(); the ones it would not write are put together by hand from base64url
 * parts, with signature_of() adding a valid signature where the test needs one. verify() takes the
 * current time as an argument, so expiry is tested without waiting.
 */
#include "jwt.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <array>

#include "varnel/common/codec.hpp"

namespace varnel {
namespace {

using common::base64url_encode;

constexpr std::string_view k_secret = "0123456789abcdef0123456789abcdef";
const Jwt k_jwt{std::string(k_secret)};

// The token's signature over `input` under the test secret, for payloads sign() does not write.
std::string signature_of(std::string_view input) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> out{};
  size_t len = 0;
  // The buffer fits the largest digest; len receives the real size, 32 bytes for SHA-256, and only
  // those are encoded.
  EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA256", nullptr, k_secret.data(), k_secret.size(),
            reinterpret_cast<const unsigned char*>(input.data()), input.size(), out.data(), out.size(), &len);
  return base64url_encode(std::string(reinterpret_cast<const char*>(out.data()), len));
}
// Earlier than the 1900000000 in the handwritten payloads, so none of them can be refused as
// expired.
constexpr int64_t k_now = 1'800'000'000;

TEST(Jwt, SignedTokenVerifiesWithItsClaims) {
  // In order: user, token version, time of issue, expiry.
  const auto token = k_jwt.sign({42, 3, k_now, k_now + 60});
  auto claims = k_jwt.verify(token, k_now);
  ASSERT_TRUE(claims);
  EXPECT_EQ(claims->user_id, 42);
  EXPECT_EQ(claims->token_version, 3);
  EXPECT_EQ(claims->expires_at, k_now + 60);
}

TEST(Jwt, ViewingTokenNamesTheOperatorAndOthersNameNone) {
  // The last three values are the operator's id, the operator's token version and the viewing
  // version.
  auto viewing = k_jwt.verify(k_jwt.sign({42, 3, k_now, k_now + 60, 7, 5, 9}), k_now);
  ASSERT_TRUE(viewing);
  EXPECT_EQ(viewing->user_id, 42);
  EXPECT_EQ(viewing->viewer_id, 7);
  EXPECT_EQ(viewing->viewer_token_version, 5);
  EXPECT_EQ(viewing->viewing_version, 9);
  auto own = k_jwt.verify(k_jwt.sign({42, 3, k_now, k_now + 60}), k_now);
  ASSERT_TRUE(own);
  // Zero means that nobody is viewing on the user's behalf.
  EXPECT_EQ(own->viewer_id, 0);
}

TEST(Jwt, RefusesTamperedForeignExpiredAndMalformedTokens) {
  const auto token = k_jwt.sign({42, 0, k_now, k_now + 60});
  const auto dot1 = token.find('.');
  const auto dot2 = token.find('.', dot1 + 1);
  // Same header and signature, payload naming another user.
  const std::string other_payload = base64url_encode(R"({"sub":"1","tv":0,"iat":0,"exp":1900000000})");
  // The first piece keeps its trailing dot and the last starts with one, so the result still has
  // three parts.
  const std::string swapped = token.substr(0, dot1 + 1) + other_payload + token.substr(dot2);
  // A viewing token without the operator's versions (as issued before they existed).
  const std::string bare_viewing_input =
      token.substr(0, dot1 + 1) + base64url_encode(R"({"sub":"1","tv":0,"iat":0,"exp":1900000000,"vw":7})");
  // It ends in a dot: the signature part is there but empty.
  const std::string none_alg = base64url_encode(R"({"alg":"none","typ":"JWT"})") + "." + other_payload + ".";
  const Jwt other_secret("another-secret-another-secret-xx");

  struct Case {
    const char* what;
    std::string token;
    int64_t now;
    TokenError expected;
  };
  // The expiry second itself already counts as expired. The viewing token carries a valid
  // signature, so "malformed" can only come from its claims. For "alg none" the algorithm must be
  // reported, not the empty signature.
  const Case cases[] = {
      {"payload swapped", swapped, k_now, TokenError::bad_signature},
      {"alg none", none_alg, k_now, TokenError::wrong_algorithm},
      {"signed with another secret", other_secret.sign({42, 0, k_now, k_now + 60}), k_now,
       TokenError::bad_signature},
      {"expired", token, k_now + 60, TokenError::expired},
      {"viewing without versions", bare_viewing_input + "." + signature_of(bare_viewing_input), k_now,
       TokenError::malformed},
      {"two parts", token.substr(0, dot2), k_now, TokenError::malformed},
      {"not base64", "@@@.@@@.@@@", k_now, TokenError::malformed},
      {"empty", "", k_now, TokenError::malformed},
  };
  for (const auto& c : cases) {
    auto result = k_jwt.verify(c.token, c.now);
    ASSERT_FALSE(result) << c.what;
    EXPECT_EQ(result.error(), c.expected) << c.what;
  }
}

}  // namespace
}  // namespace varnel
