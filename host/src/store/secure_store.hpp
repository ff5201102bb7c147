#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "build_identity.hpp"
#include "platform/credential_store.hpp"
#include "platform/data_protection.hpp"

// The secure store behind the host commands secure_store_get, secure_store_set and
// secure_store_delete: the credential store first, an AES-256-GCM sealed file as fall-back.
namespace varnel::store {

// Backend names as they appear in the commands' answers.
inline constexpr std::string_view backend_keychain = "keychain";
inline constexpr std::string_view backend_file = "file";
inline constexpr std::string_view backend_none = "none";

inline constexpr std::string_view service_name = build::app_identifier;
inline constexpr std::string_view store_file_name = "secure_store.json";
inline constexpr std::string_view key_file_name = "secure_store.key";

// Failure texts of the store's own making; the others come from the file system, the Base64 and
// UTF-8 decoders and the cipher.
inline constexpr std::string_view corrupt_entry_error = "corrupt secure store entry";
inline constexpr std::string_view data_folder_unknown_error =
    "cannot determine the data folder: neither XDG_DATA_HOME nor HOME is set";

struct GetResult {
    std::string backend;               // "keychain", "file" or "none"
    std::optional<std::string> value;  // empty exactly when backend is "none"
};

struct SetResult {
    std::string backend;  // "keychain" or "file"
};

struct DeleteResult {};

// Every failure is one text, meant to reach the UI unchanged as the command's rejection.
class SecureStore {
public:
    // An empty data_dir means the data folder could not be determined; every file access then
    // fails with data_folder_unknown_error.
    SecureStore(platform::CredentialStore& credentials, platform::DataProtection& protection,
                std::filesystem::path data_dir);
    virtual ~SecureStore() = default;
    SecureStore(const SecureStore&) = delete;
    SecureStore& operator=(const SecureStore&) = delete;

    [[nodiscard]] std::expected<GetResult, std::string> get(std::string_view key);
    [[nodiscard]] std::expected<SetResult, std::string> set(std::string_view key, std::string_view value);
    [[nodiscard]] std::expected<DeleteResult, std::string> remove(std::string_view key);

    [[nodiscard]] const std::filesystem::path& data_dir() const { return m_data_dir; }

private:
    platform::CredentialStore& m_credentials;
    platform::DataProtection& m_protection;
    std::filesystem::path m_data_dir;
};

// The JSON answer of each command: {"backend":…,"value":…|null}, {"backend":…}, null.
[[nodiscard]] nlohmann::json to_answer(const GetResult& result);
[[nodiscard]] nlohmann::json to_answer(const SetResult& result);
[[nodiscard]] nlohmann::json to_answer(const DeleteResult& result);

}  // namespace varnel::store
