#include "platform/linux/xdg_paths.hpp"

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

std::string XdgPaths::website_data_dir() {
    return (std::filesystem::path(g_get_user_data_dir()) / app_id / "webdata").string();
}

std::string XdgPaths::cache_dir() { return (std::filesystem::path(g_get_user_cache_dir()) / app_id).string(); }

}  // namespace varnel::platform::linux_impl
