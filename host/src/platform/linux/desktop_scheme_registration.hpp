#pragma once

#include <span>
#include <string>
#include <vector>

#include "platform/scheme_registration.hpp"
#include "platform/web_shell.hpp"

namespace varnel::platform::linux_impl {

// Registers a URL scheme the freedesktop way: a desktop entry in <data_home>/applications whose
// Exec starts the executable with the URL (%u), made the default handler of
// x-scheme-handler/<scheme> in <config_home>/mimeapps.list. Rewritten at every start, together
// with the icon the entry names, in <data_home>/icons/hicolor/<size>x<size>/apps/<icon>.png (and
// scalable/apps/<icon>.svg).
class DesktopSchemeRegistration final : public SchemeRegistration {
public:
    // Empty folders mean the XDG defaults ($XDG_DATA_HOME, $XDG_CONFIG_HOME).
    DesktopSchemeRegistration(std::string desktop_id, std::string name, std::string data_home = {},
                              std::string config_home = {});

    // The icon named in the entry (by its theme name) and installed with it.
    void set_icon(std::string icon_name, std::span<const IconImage> images);

    [[nodiscard]] std::expected<void, std::string> register_scheme(std::string_view scheme,
                                                                   std::string_view executable) override;

private:
    [[nodiscard]] std::expected<void, std::string> install_icon() const;

    std::string m_icon_name;
    std::vector<IconImage> m_icon_images;
    std::string m_desktop_id;  // "com.varnel.app.desktop"
    std::string m_name;
    std::string m_data_home;
    std::string m_config_home;
};

// The Exec value for an executable path: quoted and escaped as desktop entries require, then
// the %u field code. Fails for paths no desktop entry can hold.
[[nodiscard]] std::expected<std::string, std::string> desktop_exec_line(std::string_view executable);

}  // namespace varnel::platform::linux_impl
