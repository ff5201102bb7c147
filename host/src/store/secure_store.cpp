/*
 * Keeps texts under keys in two places and reports which one was used. A write goes to the
 * credential store if the value fits and reads back the same, else it is sealed into the JSON
 * file; a read asks in the same order. Each call loads the file afresh, so nothing is cached
 * between calls. The credential store and the protection are held by reference and must outlive
 * the store.
 */
#include "store/secure_store.hpp"

#include "varnel/common/atomic_file.hpp"
#include "store/key_file.hpp"
#include "store/sealed_value.hpp"
#include "store/store_file.hpp"
#include "store/utf.hpp"

namespace varnel::store {
namespace {

// Credential limits: user name 513 bytes, target name 32767 bytes, secret 2560 bytes (1280
// UTF-16 code units of value).
constexpr std::size_t max_user_name_bytes = 513;
constexpr std::size_t max_target_bytes = 32767;
// A value of 1280 ASCII characters becomes exactly 2560 bytes and fits; one more makes 2562 and
// sends the value to the file.
constexpr std::size_t max_secret_bytes = 2560;

// The target name of the key's credential, or nothing when the key cannot name one.
std::optional<std::string> credential_target(std::string_view key) {
    // The user name limit applies to the key because set() passes the key itself as the
    // credential's user name.
    if (key.size() > max_user_name_bytes || !validate_utf8(key)) return std::nullopt;
    std::string target(key);
    target += '.';
    target += service_name;
    if (target.size() > max_target_bytes) return std::nullopt;
    return target;
}

}  // namespace

SecureStore::SecureStore(platform::CredentialStore& credentials, platform::DataProtection& protection,
                         std::filesystem::path data_dir)
    : m_credentials(credentials), m_protection(protection), m_data_dir(std::move(data_dir)) {}

namespace {

std::expected<std::filesystem::path, std::string> prepared_folder(const std::filesystem::path& dir) {
    if (dir.empty()) return std::unexpected(std::string(data_folder_unknown_error));
    if (auto r = common::ensure_folder(dir); !r) return std::unexpected(r.error());
    return dir;
}

}  // namespace

std::expected<GetResult, std::string> SecureStore::get(std::string_view key) {
    // A failed read or a secret that is not valid UTF-16 falls through to the file instead of
    // failing the call.
    if (const auto target = credential_target(key)) {
        if (auto secret = m_credentials.read(*target)) {
            if (auto value = utf16le_to_utf8(*secret))
                return GetResult{std::string(backend_keychain), std::move(*value)};
        }
    }

    const auto folder = prepared_folder(m_data_dir);
    if (!folder) return std::unexpected(folder.error());
    const StoreMap map = load_store_map(*folder / store_file_name);
    const auto found = map.find(key);
    // Returning before the key is loaded matters: load_store_key() writes a new key file when
    // there is none, so looking up an unknown name does not create one.
    if (found == map.end()) return GetResult{std::string(backend_none), std::nullopt};

    const auto store_key = load_store_key(*folder, m_protection);
    if (!store_key) return std::unexpected(store_key.error());
    auto value = open_sealed_value(*store_key, found->second);
    if (!value) return std::unexpected(value.error());
    return GetResult{std::string(backend_file), std::move(*value)};
}

std::expected<SetResult, std::string> SecureStore::set(std::string_view key, std::string_view value) {
    // Texts only: a value that is not UTF-8 could be stored but never read back.
    if (auto valid = validate_utf8(key); !valid) return std::unexpected(valid.error());
    if (auto valid = validate_utf8(value); !valid) return std::unexpected(valid.error());

    const auto target = credential_target(key);
    if (target) {
        const auto secret = utf8_to_utf16le(value);
        if (secret && secret->size() <= max_secret_bytes && m_credentials.write(*target, key, *secret)) {
            // A write counts only once the same bytes come back; otherwise the value goes to the
            // file and the credential is erased at the end.
            const auto read_back = m_credentials.read(*target);
            if (read_back && *read_back == *secret) {
                // The value now lives in the credential store; drop any older copy from the file.
                if (auto folder = prepared_folder(m_data_dir)) {
                    const auto file = *folder / store_file_name;
                    StoreMap map = load_store_map(file);
                    if (map.erase(std::string(key)) > 0) (void)save_store_map(file, map);
                }
                return SetResult{std::string(backend_keychain)};
            }
        }
    }

    const auto folder = prepared_folder(m_data_dir);
    if (!folder) return std::unexpected(folder.error());
    const auto store_key = load_store_key(*folder, m_protection);
    if (!store_key) return std::unexpected(store_key.error());
    auto sealed = seal_value(*store_key, value);
    if (!sealed) return std::unexpected(sealed.error());

    const auto file = *folder / store_file_name;
    StoreMap map = load_store_map(file);
    map.insert_or_assign(std::string(key), std::move(*sealed));
    // Saved before the credential is erased: if the save fails, an older credential has not been
    // touched by the erase below.
    if (auto saved = save_store_map(file, map); !saved) return std::unexpected(saved.error());

    // Gets prefer the credential store, so an older credential of this key would shadow the value
    // just written; remove it.
    if (target) (void)m_credentials.erase(*target);
    return SetResult{std::string(backend_file)};
}

std::expected<DeleteResult, std::string> SecureStore::remove(std::string_view key) {
    if (const auto target = credential_target(key)) (void)m_credentials.erase(*target);

    const auto folder = prepared_folder(m_data_dir);
    if (!folder) return std::unexpected(folder.error());
    const auto file = *folder / store_file_name;
    StoreMap map = load_store_map(file);
    // Removing a key that the file does not hold succeeds and leaves the file unwritten.
    if (map.erase(std::string(key)) > 0) {
        if (auto saved = save_store_map(file, map); !saved) return std::unexpected(saved.error());
    }
    return DeleteResult{};
}

nlohmann::json to_answer(const GetResult& result) {
    // The JSON library reads a braced list of pairs that each start with a text as an object, so a
    // miss gives {"backend":"none","value":null}.
    return {{"backend", result.backend},
            {"value", result.value ? nlohmann::json(*result.value) : nlohmann::json(nullptr)}};
}

nlohmann::json to_answer(const SetResult& result) { return {{"backend", result.backend}}; }

nlohmann::json to_answer(const DeleteResult&) { return nullptr; }

}  // namespace varnel::store
