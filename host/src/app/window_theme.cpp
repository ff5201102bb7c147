/*
 * Maps a theme to its word and background colour, and keeps the last one in a small file in the
 * data folder. Reading falls back to dark on failure, while writing reports an error text. The
 * words theme_name writes must stay those parse_theme accepts, or a saved theme reads back as
 * dark.
 */
#include "app/window_theme.hpp"

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace varnel::app {
namespace {

constexpr std::string_view file_name = "window-theme";

}  // namespace

std::optional<Theme> parse_theme(std::string_view text) {
    if (text == "dark") return Theme::dark;
    if (text == "light") return Theme::light;
    return std::nullopt;
}

std::string_view theme_name(Theme theme) { return theme == Theme::light ? "light" : "dark"; }

std::string_view theme_background(Theme theme) { return theme == Theme::light ? "#F4F6FA" : "#0B0E13"; }

Theme remembered_theme(const std::string& data_dir) {
    if (data_dir.empty()) return Theme::dark;
    std::ifstream file(std::filesystem::path(data_dir) / file_name);
    std::string word;
    // Extraction stops at whitespace, so the newline written by remember_theme never reaches the
    // exact match in parse_theme; a missing or empty file fails here.
    if (!(file >> word)) return Theme::dark;
    return parse_theme(word).value_or(Theme::dark);
}

std::expected<void, std::string> remember_theme(const std::string& data_dir, Theme theme) {
    if (data_dir.empty()) return std::unexpected("no data folder for the window theme");
    namespace fs = std::filesystem;
    const fs::path folder(data_dir);
    std::error_code ec;
    if (!fs::exists(folder, ec)) {
        fs::create_directories(folder, ec);
        if (ec) return std::unexpected("cannot create " + folder.string() + ": " + ec.message());
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, ec);
    }
    // Written beside and renamed into place: a start never reads half a word.
    const fs::path target = folder / file_name;
    const fs::path temporary = folder / (std::string(file_name) + ".new");
    {
        std::ofstream out(temporary, std::ios::trunc);
        out << theme_name(theme) << '\n';
        // Flushing brings out a write error while it can still be returned, and leaves the old
        // target untouched.
        if (!out.flush()) return std::unexpected("cannot write " + temporary.string());
    }
    fs::rename(temporary, target, ec);
    if (ec) return std::unexpected("cannot write " + target.string() + ": " + ec.message());
    return {};
}

}  // namespace varnel::app
