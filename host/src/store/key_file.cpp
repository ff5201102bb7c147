#include "store/key_file.hpp"

#include <algorithm>
#include <vector>

#include <openssl/crypto.h>

#include "varnel/common/atomic_file.hpp"
#include "store/secure_store.hpp"

namespace varnel::store {
namespace {

// Wipes key material from memory when it goes out of scope.
struct WipedBytes {
    std::vector<std::uint8_t> bytes;
    ~WipedBytes() {
        if (!bytes.empty()) OPENSSL_cleanse(bytes.data(), bytes.size());
    }
};

StoreKey to_key(std::span<const std::uint8_t> bytes) {
    StoreKey key{};
    std::copy_n(bytes.begin(), key.size(), key.begin());
    return key;
}

}  // namespace

std::expected<StoreKey, std::string> load_store_key(const std::filesystem::path& folder,
                                                    platform::DataProtection& protection) {
    const auto file = folder / key_file_name;
    auto content = common::read_whole_file(file);
    if (!content) {
        // Only a missing file makes room for a new key; one that exists but cannot be read now
        // (permissions, an I/O error) may hold the key of every value in the store file.
        std::error_code ec;
        if (std::filesystem::symlink_status(file, ec).type() != std::filesystem::file_type::not_found)
            return std::unexpected(content.error());
    } else {
        WipedBytes raw{std::move(*content)};
        if (auto plain = protection.unprotect(raw.bytes)) {
            WipedBytes unwrapped{std::move(*plain)};
            if (unwrapped.bytes.size() == StoreKey{}.size()) return to_key(unwrapped.bytes);
        } else if (plain.error().keep) {
            // The key is probably intact but cannot be unwrapped now; replacing it would make
            // every value in the store file unreadable for good.
            return std::unexpected(plain.error().text);
        }
        if (raw.bytes.size() == StoreKey{}.size()) {
            // A key from an earlier version, kept unprotected: use it and protect it for next time.
            // Where the protected form is the raw key itself there is nothing to rewrite.
            if (auto wrapped = protection.protect(raw.bytes);
                wrapped && wrapped->size() > 0 && *wrapped != raw.bytes)
                (void)common::write_file_atomically(file, *wrapped);
            return to_key(raw.bytes);
        }
    }

    WipedBytes fresh{std::vector<std::uint8_t>(StoreKey{}.size())};
    if (auto r = random_bytes(fresh.bytes); !r) return std::unexpected(r.error());
    auto wrapped = protection.protect(fresh.bytes);
    if (!wrapped) return std::unexpected(wrapped.error());
    if (auto r = common::write_file_atomically(file, *wrapped); !r) return std::unexpected(r.error());
    return to_key(fresh.bytes);
}

}  // namespace varnel::store
