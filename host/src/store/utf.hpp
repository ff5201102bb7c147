#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace varnel::store {

// Checks that the bytes are well-formed UTF-8 (no overlong forms, no surrogates, at most U+10FFFF).
// The error text gives the byte offset of the first bad sequence.
[[nodiscard]] std::expected<void, std::string> validate_utf8(std::string_view text);

// UTF-8 text to UTF-16 little-endian bytes, without terminator.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, std::string> utf8_to_utf16le(std::string_view text);

// UTF-16 little-endian bytes back to UTF-8; odd lengths and unpaired surrogates fail.
[[nodiscard]] std::expected<std::string, std::string> utf16le_to_utf8(std::span<const std::uint8_t> bytes);

}  // namespace varnel::store
