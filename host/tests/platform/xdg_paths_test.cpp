#include <gtest/gtest.h>

#include <string>

#include "platform/linux/xdg_paths.hpp"
#include "scoped_env.hpp"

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
    const Case cases[] = {
        {"/tmp/xdg-data", "/home/user", "/tmp/xdg-data/com.varnel.app"},
        {"relative/ignored", "/home/user", "/home/user/.local/share/com.varnel.app"},
        {"", "/home/user", "/home/user/.local/share/com.varnel.app"},
        {nullptr, "/home/user", "/home/user/.local/share/com.varnel.app"},
        {nullptr, "home/user", ""},  // relative: unknown
        {nullptr, nullptr, ""},
    };
    for (const auto& c : cases) {
        test::ScopedEnv env{{"XDG_DATA_HOME", c.data_home}, {"HOME", c.home}};
        EXPECT_EQ(XdgPaths().data_dir(), c.folder)
            << (c.data_home ? c.data_home : "(unset)") << ", " << (c.home ? c.home : "(unset)");
    }
}

}  // namespace
}  // namespace varnel::platform::linux_impl
