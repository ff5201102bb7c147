#pragma once

#include <expected>
#include <filesystem>
#include <map>
#include <string>

namespace varnel::store {

// Key to sealed value, as kept in "secure_store.json".
using StoreMap = std::map<std::string, std::string, std::less<>>;

// The map in the file; empty when the file is missing, unreadable or not a JSON object whose
// members are all texts.
[[nodiscard]] StoreMap load_store_map(const std::filesystem::path& file);

// Writes the map as compact JSON, replacing the file atomically. Fails with the file system's text.
[[nodiscard]] std::expected<void, std::string> save_store_map(const std::filesystem::path& file,
                                                              const StoreMap& map);

}  // namespace varnel::store
