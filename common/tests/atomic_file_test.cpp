/*
 * Checks that an atomic write replaces a file completely, keeps it private and cleans up, and that
 * failures carry the system's own message. Each test works in a fresh folder under the temporary
 * directory, removed afterwards.
 */
#include "varnel/common/atomic_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varnel::common {
namespace {

class AtomicFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time apart; a folder left by an
    // earlier process with the same id is removed first.
    m_dir = std::filesystem::temp_directory_path() / ("varnel-common-test-" + std::to_string(::getpid()));
    std::filesystem::remove_all(m_dir);
    ASSERT_TRUE(ensure_folder(m_dir / "sub"));
  }
  void TearDown() override { std::filesystem::remove_all(m_dir); }
  std::filesystem::path m_dir;
};

TEST_F(AtomicFile, ReplacesTheContentPrivatelyAndLeavesNoTemporaryFile) {
  const auto file = m_dir / "sub" / "state.json";
  // Longer than "second", so leftover bytes would show in the comparison below.
  ASSERT_TRUE(write_file_atomically(file, std::string_view("first, and longer")));
  // A stray temporary file from an earlier crash is replaced, not appended to.
  ASSERT_TRUE(write_file_atomically(std::filesystem::path(file) += ".tmp", std::string_view("stray")));
  ASSERT_TRUE(write_file_atomically(file, std::string_view("second")));
  const auto read = read_whole_file(file);
  ASSERT_TRUE(read);
  EXPECT_EQ(std::string(read->begin(), read->end()), "second");
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(file) += ".tmp"));
  struct stat st{};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // The mask drops the file type bits; the rest must be read and write for the owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(AtomicFile, ReportsTheFileSystemsReason) {
  EXPECT_FALSE(read_whole_file(m_dir / "missing"));
  // The parent folder is missing, so the write must fail and pass on the reason.
  const auto r = write_file_atomically(m_dir / "no-such-folder" / "f", std::string_view("x"));
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("No such file"), std::string::npos) << r.error();
}

}  // namespace
}  // namespace varnel::common
