#pragma once

#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace varnel::app {

// What the command dispatcher needs of the secure store: each call answers the command's JSON
// answer or fails with one text.
class StorePort {
public:
    virtual ~StorePort() = default;
    [[nodiscard]] virtual std::expected<nlohmann::json, std::string> get(std::string_view key) = 0;
    [[nodiscard]] virtual std::expected<nlohmann::json, std::string> set(std::string_view key,
                                                                         std::string_view value) = 0;
    [[nodiscard]] virtual std::expected<nlohmann::json, std::string> remove(std::string_view key) = 0;
};

}  // namespace varnel::app
