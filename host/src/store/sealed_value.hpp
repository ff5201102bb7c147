#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "store/aes_gcm.hpp"

namespace varnel::store {

using StoreKey = std::array<std::uint8_t, aes_key_size>;

// Standard Base64 of nonce | AES-256-GCM ciphertext of the value's UTF-8 bytes | tag.
[[nodiscard]] std::expected<std::string, std::string> seal_value(const StoreKey& key, std::string_view plain);

// The reverse of seal_value: the Base64 decoder's error, "corrupt secure store entry" for 11 bytes
// or fewer, the cipher's error for anything that does not authenticate, the UTF-8 decoder's error
// for a plaintext that is not UTF-8.
[[nodiscard]] std::expected<std::string, std::string> open_sealed_value(const StoreKey& key,
                                                                        std::string_view sealed);

}  // namespace varnel::store
