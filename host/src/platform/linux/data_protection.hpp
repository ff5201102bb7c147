#pragma once

#include "platform/data_protection.hpp"
#include "platform/linux/secret_service.hpp"

namespace varnel::platform::linux_impl {

// Protects the store's key file with a wrapping key held in the Secret Service. Where no Secret
// Service runs, protect() hands the bytes back unchanged (the file is then guarded by its 0600
// mode alone) and says so once on standard error; a Secret Service that runs but is locked or
// does not answer fails instead. A wrapping key, once made, is never replaced. There is never a
// built-in key.
//
// Protected form: "VPK1" | 12-byte nonce | AES-256-GCM ciphertext | 16-byte tag.
class SecretServiceDataProtection final : public DataProtection {
public:
    explicit SecretServiceDataProtection(SecretKeyring& client) : m_client(client) {}

    [[nodiscard]] std::expected<std::vector<std::uint8_t>, std::string> protect(
        std::span<const std::uint8_t> plain) override;
    [[nodiscard]] std::expected<std::vector<std::uint8_t>, UnprotectError> unprotect(
        std::span<const std::uint8_t> wrapped) override;

private:
    SecretKeyring& m_client;
};

}  // namespace varnel::platform::linux_impl
