#include "platform/linux/gio_url_opener.hpp"

#include <cstdlib>
#include <fstream>

#include <gio/gio.h>

namespace varnel::platform::linux_impl {

GioUrlOpener::GioUrlOpener() {
    if (const char* log = std::getenv("VARNEL_TEST_URL_LOG"); log != nullptr) m_log_file = log;
}

std::expected<void, std::string> GioUrlOpener::open(std::string_view url) {
    const std::string text(url);
    if (!m_log_file.empty()) {
        std::ofstream log(m_log_file, std::ios::app);
        log << text << '\n';
        if (!log) return std::unexpected("cannot write the URL log " + m_log_file);
        return {};
    }
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(text.c_str(), nullptr, &error)) {
        std::string message = error != nullptr ? error->message : "no handler for this address";
        g_clear_error(&error);
        return std::unexpected(message);
    }
    return {};
}

}  // namespace varnel::platform::linux_impl
