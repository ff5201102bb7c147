#include "platform/linux/data_protection.hpp"

#include <algorithm>
#include <atomic>
#include <cstdio>

#include <openssl/crypto.h>

#include "store/aes_gcm.hpp"

namespace varnel::platform::linux_impl {
namespace {

constexpr std::string_view magic = "VPK1";
const SecretAttributes wrap_key_attributes{{"purpose", "secure_store.key"}};

struct WipedKey {
    std::vector<std::uint8_t> bytes;
    ~WipedKey() {
        if (!bytes.empty()) OPENSSL_cleanse(bytes.data(), bytes.size());
    }
};

void warn_file_permissions_only() {
    static std::atomic<bool> warned{false};
    if (!warned.exchange(true))
        std::fputs("[Varnel] no Secret Service: the secure store key is protected by file permissions only\n",
                   stderr);
}

// The wrapping key from the Secret Service, created there on first need.
std::expected<WipedKey, std::string> wrap_key(SecretKeyring& client) {
    auto found = client.lookup(SecretKind::key_wrap, wrap_key_attributes);
    if (!found) return std::unexpected(found.error());
    if (*found) {
        WipedKey key{std::move(**found)};
        if (key.bytes.size() != varnel::store::aes_key_size)
            return std::unexpected(std::string("the Secret Service holds a malformed store wrapping key"));
        return key;
    }
    WipedKey key{std::vector<std::uint8_t>(varnel::store::aes_key_size)};
    if (auto r = varnel::store::random_bytes(key.bytes); !r) return std::unexpected(r.error());
    if (auto r =
            client.store_new(SecretKind::key_wrap, wrap_key_attributes, "Varnel secure store key", key.bytes);
        !r)
        return std::unexpected(r.error());
    return key;
}

}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> SecretServiceDataProtection::protect(
    std::span<const std::uint8_t> plain) {
    auto key = wrap_key(m_client);
    if (!key) {
        // Only where no Secret Service exists at all; a locked or silent one is a failure, so
        // that a dismissed unlock prompt never downgrades the key file.
        if (!m_client.service_absent()) return std::unexpected(key.error());
        warn_file_permissions_only();
        return std::vector<std::uint8_t>(plain.begin(), plain.end());
    }
    auto sealed = varnel::store::aes_gcm_seal(
        std::span<const std::uint8_t, varnel::store::aes_key_size>(key->bytes), plain);
    if (!sealed) return std::unexpected(sealed.error());
    std::vector<std::uint8_t> out(magic.begin(), magic.end());
    out.insert(out.end(), sealed->begin(), sealed->end());
    return out;
}

std::expected<std::vector<std::uint8_t>, UnprotectError> SecretServiceDataProtection::unprotect(
    std::span<const std::uint8_t> wrapped) {
    if (wrapped.size() < magic.size() || !std::equal(magic.begin(), magic.end(), wrapped.begin()))
        return std::unexpected(UnprotectError{"not in protected form"});
    auto found = m_client.lookup(SecretKind::key_wrap, wrap_key_attributes);
    // An unreachable or locked keyring says nothing about the file, and neither does a wrapping key
    // the keyring does not show (another keyring may hold it): the file is kept in all these cases.
    if (!found) return std::unexpected(UnprotectError{found.error(), true});
    if (!*found)
        return std::unexpected(UnprotectError{"the Secret Service holds no store wrapping key", true});
    WipedKey key{std::move(**found)};
    if (key.bytes.size() != varnel::store::aes_key_size)
        return std::unexpected(UnprotectError{"the Secret Service holds a malformed store wrapping key"});
    auto plain = varnel::store::aes_gcm_open(
        std::span<const std::uint8_t, varnel::store::aes_key_size>(key.bytes), wrapped.subspan(magic.size()));
    if (!plain) return std::unexpected(UnprotectError{plain.error()});
    return std::move(*plain);
}

}  // namespace varnel::platform::linux_impl
