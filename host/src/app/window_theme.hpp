#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

// The theme the window opens in. The page keeps the user's theme in its own storage, which the
// host cannot read before the page runs; so the host remembers the theme the page last showed in
// a one-word file of its data folder and paints the window in that theme's background from the
// first frame. Without a remembered theme the window opens dark, the page's default.
namespace varnel::app {

enum class Theme { dark, light };

// "dark" or "light"; anything else is no theme.
[[nodiscard]] std::optional<Theme> parse_theme(std::string_view text);
[[nodiscard]] std::string_view theme_name(Theme theme);

// The page's background colour of the theme ("#RRGGBB", the stylesheet's --bg).
[[nodiscard]] std::string_view theme_background(Theme theme);

// The theme remembered in the data folder; dark when none is, or the file is unreadable.
[[nodiscard]] Theme remembered_theme(const std::string& data_dir);

// Remembers the theme for the next start (creates the data folder, mode 0700, when missing).
[[nodiscard]] std::expected<void, std::string> remember_theme(const std::string& data_dir, Theme theme);

}  // namespace varnel::app
