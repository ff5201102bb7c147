#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace varnel::platform {

// Why unprotecting failed. `keep` means the bytes are in protected form and may well be fine, but
// cannot be unwrapped now (a locked, stopped or unanswered keyring, a wrapping key it does not
// show); the caller must then not treat the protected data as lost, let alone replace it.
struct UnprotectError {
    std::string text;
    bool keep = false;
};

// The operating system's per-user data protection: wraps bytes so that only the current user can
// unwrap them again. Used for the secure store's key file.
class DataProtection {
public:
    virtual ~DataProtection() = default;

    // Fails when the facility exists but cannot wrap now (for example a locked keyring).
    [[nodiscard]] virtual std::expected<std::vector<std::uint8_t>, std::string> protect(
        std::span<const std::uint8_t> plain) = 0;
    // Fails when the bytes are not in protected form or cannot be unwrapped.
    [[nodiscard]] virtual std::expected<std::vector<std::uint8_t>, UnprotectError> unprotect(
        std::span<const std::uint8_t> wrapped) = 0;
};

}  // namespace varnel::platform
