#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace brokersim {

// Random bytes from OpenSSL's generator; throws only if the generator itself fails.
std::vector<unsigned char> random_bytes(std::size_t count);
// URL-safe random text (Base64url without padding) of `bytes` random bytes.
std::string random_token(std::size_t bytes);
// 32 lowercase hex digits in 8-4-4-4-12 groups, as the broker writes stream ids.
std::string random_stream_id();
// Base64url of SHA-256 of the verifier, as PKCE S256 defines the challenge.
std::string pkce_challenge(std::string_view verifier);
// Comparison whose time does not depend on where the texts differ.
bool constant_time_equal(std::string_view a, std::string_view b);

}  // namespace brokersim
