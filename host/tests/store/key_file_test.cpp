/*
 * Runs load_store_key on a fresh temporary folder with the fake protection. A missing or unusable
 * key file must lead to a new protected key, and a raw 32-byte key must be kept and wrapped. When
 * the protection is unreachable or the file system fails, the caller must get an error and what is
 * on disk must stay. Most checks unwrap the file through the same fake and compare it with the
 * returned key.
 */
#include "store/key_file.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "store/fakes.hpp"
#include "store/secure_store.hpp"

namespace varnel::store {
namespace {

using testing::Bytes;

class KeyFile : public ::testing::Test {
protected:
    testing::TempFolder folder;
    testing::FakeDataProtection protection;
    std::filesystem::path key_file() const { return folder.path() / key_file_name; }
    // A file that does not unwrap gives empty bytes, so a comparison with a 32-byte key fails
    // cleanly instead of reading a value that is not there.
    Bytes unprotected_file() {
        auto plain = protection.unprotect(testing::read_bytes(key_file()));
        return plain ? *plain : Bytes{};
    }
};

TEST_F(KeyFile, CreatesAProtectedKeyOnFirstNeedAndReadsItBack) {
    const auto first = load_store_key(folder.path(), protection);
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(unprotected_file(), Bytes(first->begin(), first->end()));
    struct stat st{};
    ASSERT_EQ(::stat(key_file().c_str(), &st), 0);
    // The mask drops the file type bits from st_mode; what remains must be read and write for the
    // owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    const auto again = load_store_key(folder.path(), protection);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *first);
}

TEST_F(KeyFile, AcceptsALegacyRawKeyAndProtectsIt) {
    Bytes raw(32);
    // The values run from 1 to 218 in steps of 7 without wrapping, so all bytes differ and a
    // shifted or reordered key would show.
    for (std::size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<std::uint8_t>(i * 7 + 1);
    testing::write_bytes(key_file(), raw);

    const auto key = load_store_key(folder.path(), protection);
    ASSERT_TRUE(key);
    EXPECT_EQ(Bytes(key->begin(), key->end()), raw);
    // Both checks are needed: the file must have changed, and it must still unwrap to the same
    // key, or values sealed under it would be lost.
    EXPECT_NE(testing::read_bytes(key_file()), raw);
    EXPECT_EQ(unprotected_file(), raw);
}

TEST_F(KeyFile, ReplacesAnyOtherContentWithANewKey) {
    // One byte below and one above the raw key length, then an empty file.
    const Bytes cases[] = {Bytes(31, 0xAB), Bytes(33, 0xAB), Bytes{}};
    for (const auto& content : cases) {
        testing::write_bytes(key_file(), content);
        const auto key = load_store_key(folder.path(), protection);
        ASSERT_TRUE(key);
        EXPECT_EQ(unprotected_file(), Bytes(key->begin(), key->end())) << content.size();
    }
    // Protected content that unwraps to the wrong length is no key either.
    auto wrong = protection.protect(Bytes(16, 1));
    testing::write_bytes(key_file(), *wrong);
    const auto key = load_store_key(folder.path(), protection);
    ASSERT_TRUE(key);
    EXPECT_EQ(unprotected_file().size(), 32u);
}

TEST_F(KeyFile, KeepsAProtectedKeyWhileTheProtectionCannotBeReached) {
    const auto key = load_store_key(folder.path(), protection);
    ASSERT_TRUE(key);
    const Bytes before = testing::read_bytes(key_file());

    // The file is still good here, only its protection is out of reach. A new key would make every
    // value sealed under the old one unreadable.
    protection.unavailable = true;
    const auto blocked = load_store_key(folder.path(), protection);
    ASSERT_FALSE(blocked);
    EXPECT_EQ(blocked.error(), "protection unavailable");
    EXPECT_EQ(testing::read_bytes(key_file()), before);

    protection.unavailable = false;
    EXPECT_EQ(load_store_key(folder.path(), protection).value(), *key);
}

TEST_F(KeyFile, KeepsAKeyFileThatExistsButCannotBeRead) {
    // The relative target resolves inside the link's own folder, so opening it fails with ELOOP.
    // Unlike a file with its permissions removed, this fails for root too.
    std::filesystem::create_symlink(store::key_file_name, key_file());  // a link to itself: never readable
    const auto key = load_store_key(folder.path(), protection);
    ASSERT_FALSE(key);
    EXPECT_EQ(key.error(), std::generic_category().message(ELOOP));
    EXPECT_TRUE(std::filesystem::is_symlink(key_file()));
}

TEST_F(KeyFile, FailsWithTheFileSystemTextWhenTheKeyCannotBeWritten) {
    std::filesystem::create_directory(key_file());  // a folder where the file belongs
    const auto key = load_store_key(folder.path(), protection);
    ASSERT_FALSE(key);
    // The system's message for the error code must come through with nothing added.
    EXPECT_EQ(key.error(), std::generic_category().message(EISDIR));
}

}  // namespace
}  // namespace varnel::store
