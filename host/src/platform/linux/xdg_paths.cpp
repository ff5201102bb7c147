#include "platform/linux/xdg_paths.hpp"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include <glib.h>

#include "build_identity.hpp"

namespace varnel::platform::linux_impl {

namespace {
constexpr std::string_view app_id = build::app_identifier;
}

std::expected<std::string, std::string> XdgPaths::executable() {
    std::error_code ec;
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return std::unexpected("cannot find the executable: " + ec.message());
    return path.string();
}

std::string XdgPaths::current_directory() {
    std::error_code ec;
    auto path = std::filesystem::current_path(ec);
    return ec ? std::string() : path.string();
}

std::string XdgPaths::data_dir() {
    // Relative values are ignored, as the XDG base directory rules ask, and there is no fall-back
    // to the password database: the store's files have always been looked for exactly here.
    std::filesystem::path base;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && std::filesystem::path(xdg).is_absolute()) {
        base = xdg;
    } else if (const char* home = std::getenv("HOME"); home && std::filesystem::path(home).is_absolute()) {
        base = std::filesystem::path(home) / ".local" / "share";
    } else {
        return {};
    }
    return (base / app_id).string();
}

std::string XdgPaths::website_data_dir() {
    return (std::filesystem::path(g_get_user_data_dir()) / app_id / "webdata").string();
}

std::string XdgPaths::cache_dir() {
    return (std::filesystem::path(g_get_user_cache_dir()) / app_id).string();
}

}  // namespace varnel::platform::linux_impl
