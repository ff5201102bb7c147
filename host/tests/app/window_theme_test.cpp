/*
 * Checks that the chosen theme is kept in a file named window-theme and that the window's
 * background agrees with the stylesheet. The storage tests run remember_theme and remembered_theme
 * against real temporary folders, where whatever cannot be read as a known word counts as dark.
 * The colour test reads the stylesheet named at build time by VARNEL_STYLESHEET.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>

#include "app/window_theme.hpp"
#include "platform/temp_dir.hpp"

namespace varnel::app {
namespace {

namespace fs = std::filesystem;

TEST(WindowTheme, OnlyAKnownWordInTheFileChangesTheDarkDefault) {
    const struct {
        const char* content;
        Theme expected;
    } cases[] = {
        {"light\n", Theme::light}, {"light", Theme::light}, {"dark\n", Theme::dark},   {"", Theme::dark},
        {"LIGHT\n", Theme::dark},  {"purple", Theme::dark}, {"\x00\xff", Theme::dark},
    };
    for (const auto& c : cases) {
        // A new folder for each row keeps one row's file from answering for the next.
        const test::TempDir dir;
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before it is read back.
        std::ofstream(dir.path() / "window-theme") << c.content;
        EXPECT_EQ(remembered_theme(dir.path().string()), c.expected) << c.content;
    }
    const test::TempDir empty;
    EXPECT_EQ(remembered_theme(empty.path().string()), Theme::dark);
    EXPECT_EQ(remembered_theme(""), Theme::dark);
}

TEST(WindowTheme, RememberingMakesAPrivateDataFolderAndReadsBack) {
    const test::TempDir dir;
    const fs::path folder = dir.path() / "data" / "com.varnel.app";
    ASSERT_TRUE(remember_theme(folder.string(), Theme::light).has_value());
    EXPECT_EQ(remembered_theme(folder.string()), Theme::light);
    // The mask drops the special bits; what remains must be exactly 0700.
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
    ASSERT_TRUE(remember_theme(folder.string(), Theme::dark).has_value());
    EXPECT_EQ(remembered_theme(folder.string()), Theme::dark);
    EXPECT_FALSE(fs::exists(folder / "window-theme.new"));
}

// The window must open in the colour the page then paints: the stylesheet's --bg of each theme.
TEST(WindowTheme, BackgroundsMatchTheStylesheet) {
    std::ifstream file(VARNEL_STYLESHEET);
    ASSERT_TRUE(file) << VARNEL_STYLESHEET;
    const std::string css((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    for (const Theme theme : {Theme::dark, Theme::light}) {
        const auto block = css.find("[data-theme=\"" + std::string(theme_name(theme)) + "\"]");
        ASSERT_NE(block, std::string::npos) << theme_name(theme);
        // Takes the first "--bg:" after the selector, so the theme's first block must declare it,
        // or a later block's colour would be compared. The colon keeps longer names that start
        // with --bg from matching.
        const auto token = css.find("--bg:", block);
        ASSERT_NE(token, std::string::npos) << theme_name(theme);
        const auto value_start = css.find('#', token);
        // Seven characters are the # and six hex digits, so a short form such as #fff would not
        // compare equal.
        std::string value = css.substr(value_start, 7);
        std::transform(value.begin(), value.end(), value.begin(),
                       [](unsigned char c) { return std::toupper(c); });
        EXPECT_EQ(value, theme_background(theme)) << theme_name(theme);
    }
}

}  // namespace
}  // namespace varnel::app
