#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace varnel::platform {

// Why unprotecting failed. `facility_unavailable` means the bytes may well be fine but the
// facility cannot be reached right now (a locked or stopped keyring); the caller must then not
// treat the protected data as lost.
struct UnprotectError {
    std::string text;
    bool facility_unavailable = false;
};

// The operating system's per-user data protection: wraps bytes so that only the current user can
// unwrap them again. Used for the secure store's key file.
class DataProtection {
public:
    virtual ~DataProtection() = default;

    [[nodiscard]] virtual std::expected<std::vector<std::uint8_t>, std::string> protect(
        std::span<const std::uint8_t> plain) = 0;
    // Fails when the bytes are not in protected form or cannot be unwrapped.
    [[nodiscard]] virtual std::expected<std::vector<std::uint8_t>, UnprotectError> unprotect(
        std::span<const std::uint8_t> wrapped) = 0;
};

}  // namespace varnel::platform
