#pragma once
// Base64, Base64url, hex and SHA-256 for both servers and the host. Encoding and decoding are
// libsodium's; decoding is strict: only the canonical form of a text is accepted, so one value
// never has two spellings (a token, a sealed value or a signature compared as text).
#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace varnel::common {

using Sha256Digest = std::array<std::uint8_t, 32>;

// Standard Base64 (RFC 4648 alphabet) with "=" padding.
[[nodiscard]] std::string base64_encode(std::span<const std::uint8_t> bytes);
// Accepts only the canonical form: length a multiple of four, padding exactly where needed, and
// unused low bits of the last symbol zero. The error text names what was wrong and where.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, std::string> base64_decode(std::string_view text);

// URL-safe Base64 without padding (JWTs, PKCE, random tokens).
[[nodiscard]] std::string base64url_encode(std::span<const std::uint8_t> bytes);
[[nodiscard]] std::string base64url_encode(std::string_view bytes);
// Canonical unpadded Base64url only; "=" is refused like any other foreign symbol.
[[nodiscard]] std::expected<std::string, std::string> base64url_decode(std::string_view text);

// Lower-case hex digits.
[[nodiscard]] std::string hex_encode(std::span<const std::uint8_t> bytes);
[[nodiscard]] std::string hex_encode(std::string_view bytes);
// Hex digits of either case, two per byte, nothing else.
[[nodiscard]] std::expected<std::string, std::string> hex_decode(std::string_view text);

[[nodiscard]] Sha256Digest sha256(std::string_view bytes);
[[nodiscard]] std::string sha256_hex(std::string_view bytes);

}  // namespace varnel::common
