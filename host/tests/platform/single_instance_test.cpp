#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <thread>

#include <glib.h>

#include "temp_dir.hpp"
#include "platform/linux/unix_single_instance.hpp"

namespace varnel::platform::linux_impl {
namespace {

using platform::InstanceRole;

// Runs the default main loop until the predicate holds or five seconds pass.
template <typename Predicate>
bool pump_until(Predicate done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done() && std::chrono::steady_clock::now() < deadline) g_main_context_iteration(nullptr, FALSE);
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

    struct stat info {};
    ASSERT_EQ(stat(primary.folder().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    const std::string big(200'000, 'a');  // larger than one socket buffer
    for (const std::string& message : {std::string(R"({"cwd":"/","args":["varnel","varnel://x"]})"), big}) {
        std::thread second([&] {
            UnixSingleInstance other{"com.varnel.app", runtime.path().string()};
            ASSERT_EQ(other.acquire(), InstanceRole::secondary);
            EXPECT_TRUE(other.send_to_primary(message));
        });
        const auto expected = received.size() + 1;
        EXPECT_TRUE(pump_until([&] { return received.size() == expected; }));
        second.join();
        EXPECT_EQ(received.back(), message);
    }
}

TEST_F(SingleInstanceTest, NextStartAfterTheEndIsPrimaryAgain) {
    {
        UnixSingleInstance first{"com.varnel.app", runtime.path().string()};
        ASSERT_EQ(first.acquire(), InstanceRole::primary);
    }
    UnixSingleInstance again{"com.varnel.app", runtime.path().string()};
    EXPECT_EQ(again.acquire(), InstanceRole::primary);
}

TEST_F(SingleInstanceTest, OpenFolderIsClosedToOthers) {
    const auto folder = runtime.path() / "com.varnel.app";
    std::filesystem::create_directory(folder);
    chmod(folder.c_str(), 0777);
    UnixSingleInstance instance{"com.varnel.app", runtime.path().string()};
    ASSERT_EQ(instance.acquire(), InstanceRole::primary);
    struct stat info {};
    ASSERT_EQ(stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(SingleInstanceTest, RefusesAFolderThatIsNotAFolder) {
    std::ofstream(runtime.path() / "com.varnel.app") << "x";
    UnixSingleInstance instance{"com.varnel.app", runtime.path().string()};
    EXPECT_FALSE(instance.acquire());

    std::filesystem::remove(runtime.path() / "com.varnel.app");
    std::filesystem::create_directory(runtime.path() / "elsewhere");
    std::filesystem::create_directory_symlink(runtime.path() / "elsewhere", runtime.path() / "com.varnel.app");
    UnixSingleInstance linked{"com.varnel.app", runtime.path().string()};
    EXPECT_FALSE(linked.acquire());
}

TEST_F(SingleInstanceTest, SecondStartWithNobodyListeningFailsInBoundedTime) {
    UnixSingleInstance primary{"com.varnel.app", runtime.path().string()};
    ASSERT_EQ(primary.acquire(), InstanceRole::primary);
    std::filesystem::remove(primary.folder() + "/instance.sock");  // a primary that stopped listening
    UnixSingleInstance other{"com.varnel.app", runtime.path().string()};
    ASSERT_EQ(other.acquire(), InstanceRole::secondary);
    EXPECT_FALSE(other.send_to_primary("{}"));
}

}  // namespace
}  // namespace varnel::platform::linux_impl
