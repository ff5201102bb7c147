#pragma once

#include <array>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/store_port.hpp"
#include "platform/save_dialog.hpp"
#include "platform/url_opener.hpp"

namespace varnel::app {

inline constexpr std::array<std::string_view, 6> host_commands = {"secure_store_get",    "secure_store_set",
                                                                  "secure_store_delete", "open_external_url",
                                                                  "oauth_open_browser",  "save_file"};

// The host commands, dispatched by name. Each takes one object of named arguments and answers one
// JSON value or fails with a bare error text.
class CommandDispatcher {
public:
    CommandDispatcher(StorePort& store, platform::UrlOpener& opener, platform::SaveDialog& save_dialog)
        : m_store(store), m_opener(opener), m_save_dialog(save_dialog) {}

    [[nodiscard]] std::expected<nlohmann::json, std::string> dispatch(std::string_view command,
                                                                      const nlohmann::json& args);

private:
    std::expected<nlohmann::json, std::string> open_url(const nlohmann::json& args, std::string_view command);
    std::expected<nlohmann::json, std::string> save_file(const nlohmann::json& args);

    StorePort& m_store;
    platform::UrlOpener& m_opener;
    platform::SaveDialog& m_save_dialog;
    // The dialog runs the window's loop while it is open, so another call can arrive meanwhile.
    bool m_saving = false;
};

// Checks a URL and hands it to the opener (the two URL commands and link clicks share this).
[[nodiscard]] std::expected<void, std::string> open_checked(platform::UrlOpener& opener,
                                                            std::string_view url);

}  // namespace varnel::app
