#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/credential_store.hpp"
#include "platform/data_protection.hpp"

namespace varnel::store::testing {

using Bytes = std::vector<std::uint8_t>;

// An in-memory credential store with switches for the failures the store must survive.
class FakeCredentialStore final : public platform::CredentialStore {
public:
    struct Entry {
        std::string user_name;
        Bytes secret;
    };

    std::map<std::string, Entry, std::less<>> entries;
    bool unavailable = false;                 // every call fails
    bool refuse_writes = false;               // writes fail, reads and erases work
    std::optional<Bytes> read_back_override;  // what reads answer instead of the stored secret

    [[nodiscard]] std::expected<void, std::string> write(std::string_view target, std::string_view user_name,
                                                         std::span<const std::uint8_t> secret) override;
    [[nodiscard]] std::expected<Bytes, std::string> read(std::string_view target) override;
    [[nodiscard]] std::expected<void, std::string> erase(std::string_view target) override;
};

// Protection by a fixed prefix and XOR: enough to tell protected from raw bytes.
class FakeDataProtection final : public platform::DataProtection {
public:
    bool unavailable = false;  // unprotect reports the facility unreachable; protect fails

    [[nodiscard]] std::expected<Bytes, std::string> protect(std::span<const std::uint8_t> plain) override;
    [[nodiscard]] std::expected<Bytes, platform::UnprotectError> unprotect(
        std::span<const std::uint8_t> wrapped) override;
};

// A fresh folder under the test temporary folder, removed again on destruction.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    [[nodiscard]] const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

[[nodiscard]] Bytes read_bytes(const std::filesystem::path& file);
[[nodiscard]] std::string read_text(const std::filesystem::path& file);
void write_bytes(const std::filesystem::path& file, const Bytes& bytes);
void write_text(const std::filesystem::path& file, std::string_view text);

}  // namespace varnel::store::testing
