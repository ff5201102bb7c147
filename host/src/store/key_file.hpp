#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "platform/data_protection.hpp"
#include "store/sealed_value.hpp"

namespace varnel::store {

// The store key from "secure_store.key" in the folder: the protected form, else a legacy raw
// 32-byte key (rewritten protected), else a new random key written protected, replacing whatever
// was there. Fails with the file system's text when a new key cannot be written, and with the
// protection facility's text when it cannot be reached to unwrap the key.
[[nodiscard]] std::expected<StoreKey, std::string> load_store_key(const std::filesystem::path& folder,
                                                                platform::DataProtection& protection);

}  // namespace varnel::store
