#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace varnel::platform {

// The operating system's per-user credential store. Entries are generic credentials found by their
// target name alone; the secret is opaque bytes. Size limits are the caller's business.
class CredentialStore {
public:
    virtual ~CredentialStore() = default;

    // Creates or replaces the entry with this target name.
    [[nodiscard]] virtual std::expected<void, std::string> write(std::string_view target,
                                                                 std::string_view user_name,
                                                                 std::span<const std::uint8_t> secret) = 0;
    // The secret of the entry with this target name; a missing entry is an error too.
    [[nodiscard]] virtual std::expected<std::vector<std::uint8_t>, std::string> read(
        std::string_view target) = 0;
    // Removes the entry; a missing entry is an error the caller may ignore.
    [[nodiscard]] virtual std::expected<void, std::string> erase(std::string_view target) = 0;
};

}  // namespace varnel::platform
