/*
 * Passes a URL to the desktop's default handler, or appends it to a log file if the environment
 * named one when the object was constructed.
 */
#include "platform/linux/gio_url_opener.hpp"

#include <cstdlib>
#include <fstream>

#include <gio/gio.h>

#include "platform/linux/glib_util.hpp"

namespace varnel::platform::linux_impl {

GioUrlOpener::GioUrlOpener() {
    if (const char* log = std::getenv("VARNEL_TEST_URL_LOG"); log != nullptr) m_log_file = log;
}

std::expected<void, std::string> GioUrlOpener::open(std::string_view url) {
    const std::string text(url);
    if (!m_log_file.empty()) {
        std::ofstream log(m_log_file, std::ios::app);
        log << text << '\n';
        // A failed open also makes the write fail, so this check covers both.
        if (!log) return std::unexpected("cannot write the URL log " + m_log_file);
        return {};
    }
    GErrorPtr error;
    if (!g_app_info_launch_default_for_uri(text.c_str(), nullptr, error.out()))
        return std::unexpected(error.text("no handler for this address"));
    return {};
}

}  // namespace varnel::platform::linux_impl
