#pragma once

#include <string>

#include "platform/scheme_registration.hpp"

namespace varnel::platform::linux_impl {

// Registers a URL scheme the freedesktop way: a desktop entry in <data_home>/applications whose
// Exec starts the executable with the URL (%u), made the default handler of
// x-scheme-handler/<scheme> in <config_home>/mimeapps.list. Rewritten at every start.
class DesktopSchemeRegistration final : public SchemeRegistration {
public:
    // Empty folders mean the XDG defaults ($XDG_DATA_HOME, $XDG_CONFIG_HOME).
    DesktopSchemeRegistration(std::string desktop_id, std::string name, std::string data_home = {},
                              std::string config_home = {});

    [[nodiscard]] std::expected<void, std::string> register_scheme(std::string_view scheme,
                                                                  std::string_view executable) override;

private:
    std::string m_desktop_id;  // "com.varnel.app.desktop"
    std::string m_name;
    std::string m_data_home;
    std::string m_config_home;
};

// The Exec value for an executable path: quoted and escaped as desktop entries require, then
// the %u field code. Fails for paths no desktop entry can hold.
[[nodiscard]] std::expected<std::string, std::string> desktop_exec_line(std::string_view executable);

}  // namespace varnel::platform::linux_impl
