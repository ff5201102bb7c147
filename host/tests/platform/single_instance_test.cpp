/*
 * Checks that one start of the app becomes primary and that later ones reach it. Instances meet in
 * a folder with a lock and a socket: acquire tells a caller its role, and a secondary passes its
 * text on with send_to_primary. The primary's callback is served by GLib's main loop, which the
 * tests have to turn themselves through pump_until. The other tests cover where that folder lies,
 * which folders are refused and what happens when nobody listens.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include <glib.h>

#include "platform/linux/unix_single_instance.hpp"
#include "scoped_env.hpp"
#include "temp_dir.hpp"

namespace varnel::platform::linux_impl {
namespace {

using platform::InstanceRole;

// Runs the default main loop until the predicate holds or five seconds pass.
template <typename Predicate>
bool pump_until(Predicate done) {
    // A steady clock keeps the limit at five seconds even if the system time is changed. The loop
    // below does not block, so the deadline is looked at even when no event comes.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done() && std::chrono::steady_clock::now() < deadline) g_main_context_iteration(nullptr, FALSE);
    // Asked once more, so that false means the time ran out with the condition still unmet.
    return done();
}

class SingleInstanceTest : public ::testing::Test {
protected:
    test::TempDir runtime;
};

TEST_F(SingleInstanceTest, FirstIsPrimaryLaterStartsHandOverTheirMessage) {
    UnixSingleInstance primary{"com.varnel.app", runtime.path().string()};
    ASSERT_EQ(primary.acquire(), InstanceRole::primary);
    std::vector<std::string> received;
    primary.on_message([&](std::string m) { received.push_back(std::move(m)); });

    struct stat info{};
    ASSERT_EQ(stat(primary.folder().c_str(), &info), 0);
    // The mask leaves only the permission bits, without the file type that st_mode also holds.
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    const std::string big(200'000, 'a');  // larger than one socket buffer
    for (const std::string& message : {std::string(R"({"cwd":"/","args":["varnel","varnel://x"]})"), big}) {
        // The second start gets its own thread because this one must turn the main loop meanwhile;
        // a sender waiting for the primary would otherwise block both. A failed ASSERT inside
        // leaves only the lambda, and the pump then runs into its time limit.
        std::thread second([&] {
            UnixSingleInstance other{"com.varnel.app", runtime.path().string()};
            ASSERT_EQ(other.acquire(), InstanceRole::secondary);
            EXPECT_TRUE(other.send_to_primary(message));
        });
        // One more than before: 1 for the small message and 2 for the big one, which must arrive
        // whole in a single call.
        const auto expected = received.size() + 1;
        EXPECT_TRUE(pump_until([&] { return received.size() == expected; }));
        // A thread must be joined before it is destroyed, or the program is terminated.
        second.join();
        EXPECT_EQ(received.back(), message);
    }
}

// The inner scope ends the first instance, whose destruction has to give up the lock.
TEST_F(SingleInstanceTest, NextStartAfterTheEndIsPrimaryAgain) {
    {
        UnixSingleInstance first{"com.varnel.app", runtime.path().string()};
        ASSERT_EQ(first.acquire(), InstanceRole::primary);
    }
    UnixSingleInstance again{"com.varnel.app", runtime.path().string()};
    EXPECT_EQ(again.acquire(), InstanceRole::primary);
}

TEST_F(SingleInstanceTest, RefusesAFolderOpenToOthersOrOwnedByAnotherUser) {
    const auto folder = runtime.path() / "com.varnel.app";
    std::filesystem::create_directory(folder);
    // Any right for group or others is enough for a refusal, even the lone search bit of 0701.
    for (const mode_t mode : {0777u, 0755u, 0750u, 0701u}) {
        // chmod sets the mode exactly, whereas the mode of a newly created folder depends on the
        // umask.
        chmod(folder.c_str(), mode);
        UnixSingleInstance instance{"com.varnel.app", runtime.path().string()};
        const auto role = instance.acquire();
        ASSERT_FALSE(role) << std::oct << mode;
        EXPECT_EQ(role.error(), folder.string() + " is open to other users (it must have mode 0700)");
        // The folder is judged before anything is written into it.
        EXPECT_FALSE(std::filesystem::exists(folder / "instance.lock"));
    }

    // With the mode in order again, the owner is the only thing left to object to.
    chmod(folder.c_str(), 0700);
    if (getuid() != 0) GTEST_SKIP() << "handing the folder to another user needs root";
    ASSERT_EQ(chown(folder.c_str(), 65534, 65534), 0);
    UnixSingleInstance instance{"com.varnel.app", runtime.path().string()};
    const auto role = instance.acquire();
    ASSERT_FALSE(role);
    EXPECT_EQ(role.error(), folder.string() + " belongs to another user");
}

TEST_F(SingleInstanceTest, TakesTheRuntimeFolderElseAPrivateCacheFolderNeverTmp) {
    const std::string base = runtime.path().string();
    const std::string xdg_cache = base + "/xdg-cache";
    struct Case {
        const char* runtime_dir;
        const char* cache_home;
        std::string home;
        std::string folder;
    };
    // Only an absolute path counts: "run/user/1000" and "cache" are treated like unset variables.
    // The runtime folder wins over the cache, so "/ignored" has no effect, and without either the
    // answer is .cache under HOME.
    const Case cases[] = {
        {"/run/user/1000", "/ignored", base + "/home", "/run/user/1000/com.varnel.app"},
        {nullptr, nullptr, base + "/home", base + "/home/.cache/com.varnel.app"},
        {"", nullptr, base + "/home", base + "/home/.cache/com.varnel.app"},
        {"run/user/1000", nullptr, base + "/home", base + "/home/.cache/com.varnel.app"},  // relative: unset
        {nullptr, "cache", base + "/home", base + "/home/.cache/com.varnel.app"},
        {nullptr, xdg_cache.c_str(), base + "/home", base + "/xdg-cache/com.varnel.app"},
    };
    for (const auto& c : cases) {
        test::ScopedEnv env{
            {"XDG_RUNTIME_DIR", c.runtime_dir}, {"XDG_CACHE_HOME", c.cache_home}, {"HOME", c.home.c_str()}};
        EXPECT_EQ(default_instance_folder("com.varnel.app"), c.folder)
            << (c.runtime_dir ? c.runtime_dir : "(unset)");
    }
}

TEST_F(SingleInstanceTest, WithoutARuntimeFolderTheLockLivesInTheUsersCache) {
    const auto home = runtime.path() / "home";
    std::filesystem::create_directory(home);
    // Must be in place before the instances below, which are given no folder and find it through
    // these variables.
    test::ScopedEnv env{{"XDG_RUNTIME_DIR", nullptr}, {"XDG_CACHE_HOME", nullptr}, {"HOME", home.c_str()}};

    UnixSingleInstance primary{"com.varnel.app"};
    EXPECT_EQ(primary.folder(), (home / ".cache/com.varnel.app").string());
    ASSERT_EQ(primary.acquire(), InstanceRole::primary);
    // The new home had no .cache yet, so both levels are created here and both must be private.
    for (const auto& folder : {home / ".cache", home / ".cache/com.varnel.app"}) {
        struct stat info{};
        ASSERT_EQ(stat(folder.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u) << folder;
    }
    // Both instances live in one process, so the lock has to conflict even there. A POSIX record
    // lock taken with fcntl would not, as it belongs to the whole process.
    UnixSingleInstance second{"com.varnel.app"};
    EXPECT_EQ(second.acquire(), InstanceRole::secondary);
}

TEST_F(SingleInstanceTest, RefusesAFolderThatIsNotAFolder) {
    std::ofstream(runtime.path() / "com.varnel.app") << "x";
    UnixSingleInstance instance{"com.varnel.app", runtime.path().string()};
    EXPECT_FALSE(instance.acquire());

    std::filesystem::remove(runtime.path() / "com.varnel.app");
    std::filesystem::create_directory(runtime.path() / "elsewhere");
    // The link leads to a real folder and is refused all the same, so the check must look at the
    // link itself.
    std::filesystem::create_directory_symlink(runtime.path() / "elsewhere",
                                              runtime.path() / "com.varnel.app");
    UnixSingleInstance linked{"com.varnel.app", runtime.path().string()};
    EXPECT_FALSE(linked.acquire());
}

TEST_F(SingleInstanceTest, SecondStartWithNobodyListeningFailsInBoundedTime) {
    UnixSingleInstance primary{"com.varnel.app", runtime.path().string()};
    ASSERT_EQ(primary.acquire(), InstanceRole::primary);
    // Only the socket goes. The living primary still holds the lock, so the next start becomes
    // secondary and finds nobody to connect to.
    std::filesystem::remove(primary.folder() + "/instance.sock");  // a primary that stopped listening
    UnixSingleInstance other{"com.varnel.app", runtime.path().string()};
    ASSERT_EQ(other.acquire(), InstanceRole::secondary);
    // Nothing here measures the time; a send that never gave up would hang the test run.
    EXPECT_FALSE(other.send_to_primary("{}"));
}

}  // namespace
}  // namespace varnel::platform::linux_impl
