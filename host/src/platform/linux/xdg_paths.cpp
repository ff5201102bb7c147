#include "platform/linux/xdg_paths.hpp"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string_view>
#include <system_error>

#include <glib.h>

#include "build_identity.hpp"

namespace varnel::platform::linux_impl {

namespace {
constexpr std::string_view app_id = build::app_identifier;

std::optional<std::filesystem::path> absolute_env(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || !std::filesystem::path(value).is_absolute()) return std::nullopt;
    return std::filesystem::path(value);
}

// The XDG_DOWNLOAD_DIR line of user-dirs.dirs: "$HOME/..." or an absolute path, in double quotes
// with backslash escapes. Anything else is not a folder the file may name.
std::optional<std::filesystem::path> download_entry(std::istream& in, const std::filesystem::path& home) {
    constexpr std::string_view key = "XDG_DOWNLOAD_DIR=\"";
    std::optional<std::filesystem::path> found;
    for (std::string line; std::getline(in, line);) {
        std::string_view rest = line;
        rest.remove_prefix(std::min(rest.find_first_not_of(" \t"), rest.size()));
        if (!rest.starts_with(key)) continue;
        rest.remove_prefix(key.size());
        std::string value;
        bool closed = false;
        for (std::size_t i = 0; i < rest.size(); ++i) {
            if (rest[i] == '"') {
                closed = true;
                break;
            }
            if (rest[i] == '\\' && i + 1 < rest.size()) ++i;
            value += rest[i];
        }
        if (!closed) continue;
        if (value == "$HOME") found = home;
        else if (value.starts_with("$HOME/")) found = home / value.substr(6);
        else if (value.starts_with('/')) found = std::filesystem::path(value);
    }
    return found;  // the last line counts, as for shell variables
}

}  // namespace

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

std::string downloads_dir() {
    const auto home = absolute_env("HOME");
    if (!home) return {};
    const auto config = absolute_env("XDG_CONFIG_HOME").value_or(*home / ".config");
    std::ifstream dirs(config / "user-dirs.dirs");
    if (dirs) {
        std::error_code ec;
        if (auto downloads = download_entry(dirs, *home);
            downloads && std::filesystem::is_directory(*downloads, ec))
            return downloads->string();
    }
    return home->string();
}

}  // namespace varnel::platform::linux_impl
