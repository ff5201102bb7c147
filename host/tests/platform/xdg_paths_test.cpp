/*
 * Checks how the app finds its data folder and the user's downloads folder from the XDG settings.
 * Each row sets the environment through ScopedEnv, asks for the path and has the old values
 * restored before the next row. Both lookups fall back to the home folder when a setting is
 * missing or unusable, and give an empty string when HOME is no absolute path.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/linux/xdg_paths.hpp"
#include "scoped_env.hpp"
#include "temp_dir.hpp"

namespace varnel::platform::linux_impl {
namespace {

// The secure store has always kept its files here; a different answer would hide them from
// existing users.
TEST(XdgPathsDataDir, FollowsXdgDataHomeElseTheHomeFolder) {
    struct Case {
        const char* data_home;
        const char* home;
        std::string folder;
    };
    // An absolute XDG_DATA_HOME is used as it is; an empty or relative one counts as unset and
    // leads to .local/share under HOME.
    const Case cases[] = {
        {"/tmp/xdg-data", "/home/user", "/tmp/xdg-data/com.varnel.app"},
        {"relative/ignored", "/home/user", "/home/user/.local/share/com.varnel.app"},
        {"", "/home/user", "/home/user/.local/share/com.varnel.app"},
        {nullptr, "/home/user", "/home/user/.local/share/com.varnel.app"},
        {nullptr, "home/user", ""},  // relative: unknown
        {nullptr, nullptr, ""},
    };
    for (const auto& c : cases) {
        // The variables are set before XdgPaths is constructed, so the result holds whether it
        // reads them then or in data_dir.
        test::ScopedEnv env{{"XDG_DATA_HOME", c.data_home}, {"HOME", c.home}};
        EXPECT_EQ(XdgPaths().data_dir(), c.folder)
            << (c.data_home ? c.data_home : "(unset)") << ", " << (c.home ? c.home : "(unset)");
    }
}

// Save dialogs open where the user's downloads go; a missing or unusable entry means the home folder.
TEST(XdgPathsDownloadsDir, FollowsUserDirsWhenTheFolderExists) {
    test::TempDir tmp;
    const auto home = tmp.path() / "home";
    const auto config = tmp.path() / "config";
    // Made once for all rows, so a row that falls back to home does so because of its entry. The
    // exception is "Gone", which is left out on purpose for the missing folder row.
    for (const auto& folder :
         {home / ".config", config, home / "Downloads", home / "My \"Files\"", tmp.path() / "dl"})
        std::filesystem::create_directories(folder);
    struct Case {
        const char* label;
        const char* config_home;  // nullptr: unset, so ~/.config
        std::string user_dirs;    // the file's content; empty: no file
        std::filesystem::path expected;
    };
    // $HOME is replaced and backslash escapes are undone, so the "escaped quotes" row must find
    // the folder named My "Files". A plain "$HOME" gives the home folder itself. In the
    // "unterminated" and "no entry" rows the Downloads folder does exist, so only the line's form
    // or its key can lead to the fallback.
    const Case cases[] = {
        {"home-relative", nullptr, "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n", home / "Downloads"},
        {"xdg config home", "config",
         "# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n  XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n",
         home / "Downloads"},
        {"absolute", nullptr, "XDG_DOWNLOAD_DIR=\"" + (tmp.path() / "dl").string() + "\"\n",
         tmp.path() / "dl"},
        {"escaped quotes", nullptr, "XDG_DOWNLOAD_DIR=\"$HOME/My \\\"Files\\\"\"\n", home / "My \"Files\""},
        {"disabled", nullptr, "XDG_DOWNLOAD_DIR=\"$HOME\"\n", home},
        {"missing folder", nullptr, "XDG_DOWNLOAD_DIR=\"$HOME/Gone\"\n", home},
        {"relative value", nullptr, "XDG_DOWNLOAD_DIR=\"Downloads\"\n", home},
        {"unterminated", nullptr, "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\n", home},
        {"no entry", nullptr, "XDG_MUSIC_DIR=\"$HOME/Downloads\"\n", home},
        {"no file", nullptr, "", home},
    };
    for (const auto& c : cases) {
        const auto dirs = (c.config_home ? config : home / ".config") / "user-dirs.dirs";
        // Both places are cleared, since a file left by an earlier row could answer for this one,
        // above all in the "no file" row.
        std::filesystem::remove(home / ".config" / "user-dirs.dirs");
        std::filesystem::remove(config / "user-dirs.dirs");
        if (!c.user_dirs.empty()) std::ofstream(dirs) << c.user_dirs;
        const std::string config_home = c.config_home ? config.string() : std::string();
        test::ScopedEnv env{{"HOME", home.c_str()},
                            {"XDG_CONFIG_HOME", c.config_home ? config_home.c_str() : nullptr}};
        EXPECT_EQ(downloads_dir(), c.expected.string()) << c.label;
    }
    // Without a usable home there is nothing to fall back on.
    test::ScopedEnv no_home{{"HOME", "relative/home"}};
    EXPECT_EQ(downloads_dir(), "");
}

}  // namespace
}  // namespace varnel::platform::linux_impl
