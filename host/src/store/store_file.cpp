/*
 * Moves the map of sealed values between memory and one JSON object on disk, as a whole: changing
 * one entry means load, edit and save.
 */
#include "store/store_file.hpp"

#include <span>

#include <nlohmann/json.hpp>

#include "varnel/common/atomic_file.hpp"

namespace varnel::store {

StoreMap load_store_map(const std::filesystem::path& file) {
    auto bytes = common::read_whole_file(file);
    if (!bytes) return {};
    // The last argument turns parse exceptions off; broken JSON then gives a discarded value,
    // which is not an object and so ends in the empty map below.
    const auto parsed = nlohmann::json::parse(bytes->begin(), bytes->end(), nullptr, false);
    if (!parsed.is_object()) return {};
    StoreMap map;
    for (const auto& [key, value] : parsed.items()) {
        if (!value.is_string()) return {};
        map.emplace(key, value.get<std::string>());
    }
    return map;
}

std::expected<void, std::string> save_store_map(const std::filesystem::path& file, const StoreMap& map) {
    std::string text;
    try {
        text = nlohmann::json(map).dump();
    } catch (const nlohmann::json::exception& e) {
        // Only a key that is not UTF-8 gets here; refuse rather than write a broken file.
        return std::unexpected(std::string(e.what()));
    }
    return common::write_file_atomically(
        file, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

}  // namespace varnel::store
