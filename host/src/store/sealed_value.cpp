/*
 * Turns a text into its stored form and back under one key: sealing encrypts and then encodes, so
 * opening decodes, checks the length, decrypts and validates, and the first step that fails
 * supplies the error.
 */
#include "store/sealed_value.hpp"

#include <span>
#include <vector>

#include "varnel/common/codec.hpp"
#include "store/secure_store.hpp"
#include "store/utf.hpp"

namespace varnel::store {

std::expected<std::string, std::string> seal_value(const StoreKey& key, std::string_view plain) {
    const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(plain.data()), plain.size());
    auto sealed = aes_gcm_seal(key, bytes);
    if (!sealed) return std::unexpected(sealed.error());
    return common::base64_encode(*sealed);
}

std::expected<std::string, std::string> open_sealed_value(const StoreKey& key, std::string_view sealed) {
    auto bytes = common::base64_decode(sealed);
    if (!bytes) return std::unexpected(bytes.error());
    // Fewer bytes than a nonce is corrupt outright; anything longer is for the cipher to judge.
    if (bytes->size() < nonce_size) return std::unexpected(std::string(corrupt_entry_error));
    auto plain = aes_gcm_open(key, *bytes);
    if (!plain) return std::unexpected(plain.error());
    std::string text(plain->begin(), plain->end());
    // Authentication shows that the bytes were sealed under this key, not that they are text, so
    // the encoding is checked separately.
    if (auto valid = validate_utf8(text); !valid) return std::unexpected(valid.error());
    return text;
}

}  // namespace varnel::store
