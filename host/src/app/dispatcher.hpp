#pragma once

#include <array>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/store_port.hpp"
#include "platform/url_opener.hpp"

namespace varnel::app {

inline constexpr std::array<std::string_view, 5> host_commands = {
    "secure_store_get", "secure_store_set", "secure_store_delete", "open_external_url", "oauth_open_browser"};

// The five host commands, dispatched by name. Each takes one object of named arguments and
// answers one JSON value or fails with a bare error text.
class CommandDispatcher {
public:
    CommandDispatcher(StorePort& store, platform::UrlOpener& opener) : m_store(store), m_opener(opener) {}

    [[nodiscard]] std::expected<nlohmann::json, std::string> dispatch(std::string_view command,
                                                                      const nlohmann::json& args);

private:
    std::expected<nlohmann::json, std::string> open_url(const nlohmann::json& args, std::string_view command);

    StorePort& m_store;
    platform::UrlOpener& m_opener;
};

// Checks a URL and hands it to the opener (the two URL commands and link clicks share this).
[[nodiscard]] std::expected<void, std::string> open_checked(platform::UrlOpener& opener,
                                                            std::string_view url);

}  // namespace varnel::app
