// Kills a process that keeps rewriting the store file at random points; after every kill the file
// must hold one complete version, never an older one than before the kill, never a torn one.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "store/secure_store.hpp"
#include "store/store_file.hpp"

namespace varnel::store {
namespace {

constexpr long writes_per_round = 200;
constexpr int rounds = 40;

pid_t start_writer(const std::filesystem::path& folder, long first_version) {
    const std::string folder_arg = folder.string();
    const std::string first_arg = std::to_string(first_version);
    const std::string count_arg = std::to_string(writes_per_round);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execl(VARNEL_STORE_CRASH_WRITER, VARNEL_STORE_CRASH_WRITER, folder_arg.c_str(), first_arg.c_str(),
                count_arg.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    return pid;
}

// The version the file holds, -1 for no file; fails the test on anything but a complete version.
long version_on_disk(const std::filesystem::path& folder) {
    const auto file = folder / store_file_name;
    if (!std::filesystem::exists(file)) return -1;
    const StoreMap map = load_store_map(file);
    EXPECT_EQ(map.size(), 2u) << "torn or unreadable store file";
    const auto version = map.find("version");
    const auto payload = map.find("payload");
    if (version == map.end() || payload == map.end()) return -2;
    const long v = std::stol(version->second);
    EXPECT_EQ(payload->second,
              std::to_string(v) + ":" + std::string(96 * 1024, static_cast<char>('a' + v % 26)));
    return v;
}

TEST(StoreFileCrash, AKilledWriterLeavesTheOldOrTheNewContent) {
    const std::filesystem::path folder =
        std::filesystem::path(::testing::TempDir()) / ("varnel-store-crash-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);

    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> delay_us(0, 30000);
    long last = -1;
    int killed_mid_run = 0;
    for (int round = 0; round < rounds; ++round) {
        const pid_t pid = start_writer(folder, last + 1);
        ASSERT_GT(pid, 0);
        // The kill point is the thing under test, so a random delay rather than a readiness check.
        std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
        ::kill(pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        if (WIFSIGNALED(status)) ++killed_mid_run;
        else ASSERT_EQ(WEXITSTATUS(status), 0) << "the writer failed on its own";

        const long now = version_on_disk(folder);
        ASSERT_GE(now, last) << "round " << round << " went back to an older version";
        ASSERT_LE(now, last + writes_per_round) << "round " << round;
        last = now;
    }
    EXPECT_GT(killed_mid_run, 0);
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace varnel::store
