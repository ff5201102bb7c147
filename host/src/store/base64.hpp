#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace varnel::store {

// Standard Base64 (RFC 4648 alphabet, "=" padding).
[[nodiscard]] std::string base64_encode(std::span<const std::uint8_t> bytes);

// Decodes only the canonical form: length a multiple of four, padding exactly where needed, and
// unused low bits of the last symbol zero. The error text names what was wrong and where.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, std::string> base64_decode(std::string_view text);

}  // namespace varnel::store
