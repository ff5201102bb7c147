#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace varnel::store {

inline constexpr std::size_t aes_key_size = 32;
inline constexpr std::size_t nonce_size = 12;
inline constexpr std::size_t tag_size = 16;

// The cipher's failure texts.
inline constexpr std::string_view cipher_auth_error =
    "cipher error: the entry does not authenticate under the store key";
inline constexpr std::string_view cipher_failure_error = "cipher error: AES-256-GCM failed";
inline constexpr std::string_view random_failure_error = "the system random source failed";

// Fills the buffer from the operating system's cryptographic random source.
[[nodiscard]] std::expected<void, std::string> random_bytes(std::span<std::uint8_t> out);

// AES-256-GCM without associated data: nonce (12 random bytes, new for every call) | ciphertext | tag.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, std::string> aes_gcm_seal(
    std::span<const std::uint8_t, aes_key_size> key, std::span<const std::uint8_t> plain);

// The reverse of aes_gcm_seal. Input shorter than nonce and tag, or failing the tag check, gives
// cipher_auth_error.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, std::string> aes_gcm_open(
    std::span<const std::uint8_t, aes_key_size> key, std::span<const std::uint8_t> sealed);

}  // namespace varnel::store
