#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "platform/data_protection.hpp"
#include "store/sealed_value.hpp"

namespace varnel::store {

// The store key from "secure_store.key" in the folder: the protected form, else a legacy raw
// 32-byte key (rewritten protected), else a new random key written protected. A new key is made
// only for a missing file or one that holds no key in any form; a protected key that cannot be
// unwrapped now (keyring locked, prompt dismissed, wrapping key not shown) and a file that cannot
// be read fail instead, with the protection facility's or the file system's text, and the file
// stays as it is. Fails with the file system's text when a new key cannot be written.
[[nodiscard]] std::expected<StoreKey, std::string> load_store_key(const std::filesystem::path& folder,
                                                                  platform::DataProtection& protection);

}  // namespace varnel::store
