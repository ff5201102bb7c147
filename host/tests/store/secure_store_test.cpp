/*
 * Checks, through set, get and remove, a store that keeps a value in the credential store when it
 * fits and is accepted there, and otherwise sealed in a JSON file under the data folder. The
 * fixture gives each test a fresh temporary folder and fakes for the credential store and the key
 * protection. Tests flip fields on those fakes to force the file path, or write the store and key
 * files directly to set up damaged or older states. The backend name in each answer shows which
 * way a value went.
 */
#include "store/secure_store.hpp"

#include <gtest/gtest.h>

#include "varnel/common/codec.hpp"
#include "store/fakes.hpp"
#include "store/sealed_value.hpp"
#include "store/utf.hpp"

namespace varnel::store {
namespace {

using testing::Bytes;

// The members are built in this order, and the store needs the three above it. Tests change the
// fakes after the store exists and expect it to notice, so it must work on these very objects. The
// fixture does not create data_dir; a test that writes a file before the first store call has to
// make the folder itself.
class SecureStoreTest : public ::testing::Test {
protected:
    testing::TempFolder temp;
    std::filesystem::path data_dir = temp.path() / "share" / "com.varnel.app";
    testing::FakeCredentialStore credentials;
    testing::FakeDataProtection protection;
    SecureStore store{credentials, protection, data_dir};

    std::filesystem::path store_file() const { return data_dir / store_file_name; }
    // Reads the file from disk on each call, so it shows what was really written. A missing or
    // malformed file makes the parse throw and fails the test.
    nlohmann::json file_members() const { return nlohmann::json::parse(testing::read_text(store_file())); }

    // A failed ASSERT leaves only this helper, not the test that called it. For a missing key pass
    // "none" and nullopt.
    void expect_get(std::string_view key, std::string_view backend, std::optional<std::string> value) {
        const auto got = store.get(key);
        ASSERT_TRUE(got) << got.error();
        EXPECT_EQ(got->backend, backend);
        EXPECT_EQ(got->value, value);
    }
    void expect_set(std::string_view key, std::string_view value, std::string_view backend) {
        const auto set = store.set(key, value);
        ASSERT_TRUE(set) << set.error();
        EXPECT_EQ(set->backend, backend);
    }
};

std::string repeat(std::string_view unit, std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) out += unit;
    return out;
}

TEST_F(SecureStoreTest, KeepsAValueAsAGenericCredentialNamedAfterKeyAndService) {
    // The literal is split because a hex escape takes every hex digit that follows: written in one
    // piece, the c of "cret" would join \xA9.
    expect_set("deriv_token_set:42",
               "s\xC3\xA9"
               "cret",
               "keychain");

    ASSERT_EQ(credentials.entries.size(), 1u);
    const auto& [target, entry] = *credentials.entries.begin();
    EXPECT_EQ(target, "deriv_token_set:42." + std::string(build::app_identifier));
    EXPECT_EQ(entry.user_name, "deriv_token_set:42");
    // The secret is UTF-16 little-endian without a terminator: six characters give 12 bytes, and
    // the two UTF-8 bytes C3 A9 become the single unit E9 00.
    EXPECT_EQ(entry.secret, (Bytes{'s', 0, 0xE9, 0, 'c', 0, 'r', 0, 'e', 0, 't', 0}));

    expect_get("deriv_token_set:42", "keychain",
               "s\xC3\xA9"
               "cret");
    EXPECT_FALSE(std::filesystem::exists(store_file()));
}

// Values are measured in UTF-16 code units, not in characters or UTF-8 bytes. 640 emoji are 1280
// units and still fit, while 1279 letters and one emoji make 1281 and go to the file. Keys have
// their own limit, with 513 bytes as the last length accepted.
TEST_F(SecureStoreTest, SendsWhatTheCredentialLimitsRefuseToTheFile) {
    const std::string emoji = "\xF0\x9F\x98\x80";  // two UTF-16 code units
    struct Case {
        const char* name;
        std::string key;
        std::string value;
        std::string_view backend;
    };
    const Case cases[] = {
        {"1280 code units", "a", std::string(1280, 'x'), "keychain"},
        {"1281 code units", "b", std::string(1281, 'x'), "file"},
        {"640 surrogate pairs", "c", repeat(emoji, 640), "keychain"},
        {"1279 units and a pair", "d", std::string(1279, 'x') + emoji, "file"},
        {"key of 513 bytes", std::string(513, 'k'), "v", "keychain"},
        {"key of 514 bytes", std::string(514, 'k'), "v", "file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expect_set(c.key, c.value, c.backend);
        expect_get(c.key, c.backend, c.value);
    }
    // Only "b", "d" and the 514-byte key went to the file; the values that fitted left nothing
    // there.
    EXPECT_EQ(file_members().size(), 3u);
}

TEST_F(SecureStoreTest, RefusesKeysAndValuesThatAreNotText) {
    const std::pair<std::string_view, std::string_view> cases[] = {{"bad\xFF", "v"}, {"k", "v\xC3"}};
    for (const auto& [key, value] : cases) {
        const auto set = store.set(key, value);
        ASSERT_FALSE(set);
        // rfind with position 0 is a prefix test. The offset is left out because it differs: byte
        // 3 for the key, byte 1 for the value.
        EXPECT_EQ(set.error().rfind("invalid UTF-8 at byte ", 0), 0u) << set.error();
    }
    // The refusal comes before either backend is written, so bad text does not fall through to the
    // file.
    EXPECT_TRUE(credentials.entries.empty());
    EXPECT_FALSE(std::filesystem::exists(store_file()));
}

TEST_F(SecureStoreTest, FallsBackToTheFileWhenTheCredentialStoreFails) {
    struct Case {
        const char* name;
        void (*breaks)(testing::FakeCredentialStore&);
    };
    // The last case accepts the write but returns other bytes when asked for them. A credential
    // counts as stored only once it reads back equal; otherwise the value goes to the file.
    const Case cases[] = {
        {"unavailable", [](testing::FakeCredentialStore& c) { c.unavailable = true; }},
        {"write refused", [](testing::FakeCredentialStore& c) { c.refuse_writes = true; }},
        {"read-back differs", [](testing::FakeCredentialStore& c) { c.read_back_override = Bytes{'x', 0}; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        credentials = {};
        c.breaks(credentials);
        expect_set(c.name, "value", "file");
        EXPECT_TRUE(file_members().contains(c.name));
        // The credential store works again here but is empty, so the read has to go on to the file
        // to find the value.
        credentials = {};
        expect_get(c.name, "file", "value");
    }
}

TEST_F(SecureStoreTest, MovesAValueBetweenBackends) {
    const std::string long_value(1281, 'L');
    expect_set("k", long_value, "file");
    expect_set("k", "short", "keychain");
    // A successful credential write also takes the key out of the file. The file itself stays, or
    // file_members would throw.
    EXPECT_FALSE(file_members().contains("k"));
    expect_get("k", "keychain", "short");

    // The long value must not be shadowed by the older credential.
    expect_set("k", long_value, "file");
    EXPECT_TRUE(credentials.entries.empty());
    expect_get("k", "file", long_value);
}

// A read may create the data folder, but it must not leave an empty store file or a key that
// nothing was sealed with.
TEST_F(SecureStoreTest, AnswersNoneForAMissingKeyWithoutCreatingTheStoreFile) {
    expect_get("missing", "none", std::nullopt);
    EXPECT_TRUE(std::filesystem::is_directory(data_dir));
    EXPECT_FALSE(std::filesystem::exists(store_file()));
    EXPECT_FALSE(std::filesystem::exists(data_dir / key_file_name));
}

TEST_F(SecureStoreTest, ReadsAnUnusableStoreFileAsEmptyAndReplacesItOnTheNextWrite) {
    credentials.unavailable = true;
    // Three of these are valid JSON of the wrong shape: an array, a bare string and an object
    // whose value is a number. The last one lacks its closing brace. Each makes the whole file
    // count as empty rather than giving an error.
    const std::string_view cases[] = {"not json", "", "[\"k\"]", "{\"k\":1}", "\"k\"", "{\"k\":\"AAAA\""};
    for (const auto content : cases) {
        SCOPED_TRACE(content);
        std::filesystem::create_directories(data_dir);
        testing::write_text(store_file(), content);
        expect_get("k", "none", std::nullopt);
        expect_set("other", "v", "file");
        // One member means the old content was dropped and not merged, even for {"k":1}.
        EXPECT_EQ(file_members().size(), 1u);
        expect_get("other", "file", "v");
    }
}

TEST_F(SecureStoreTest, WritesTheStoreFileCompactlyWithSealedTexts) {
    credentials.unavailable = true;
    expect_set("a key", "a value", "file");
    expect_set("b", "same", "file");
    const std::string first_b = file_members()["b"];
    expect_set("b", "same", "file");

    const auto members = file_members();
    // Parsing and dumping again sorts the keys, so this equality also fixes their order in the
    // file.
    EXPECT_EQ(testing::read_text(store_file()), members.dump());  // compact: no spaces, no line breaks
    ASSERT_TRUE(members.is_object());
    EXPECT_EQ(members.size(), 2u);
    EXPECT_NE(members["b"].get<std::string>(), first_b);  // a fresh nonce for every write
    const auto sealed = common::base64_decode(members["a key"].get<std::string>());
    ASSERT_TRUE(sealed);
    // 12 bytes of nonce, the 7 bytes of "a value" and a 16-byte tag: 35 in all, so sealing adds 28
    // bytes to a value.
    EXPECT_EQ(sealed->size(), 12u + 7u + 16u);
}

TEST_F(SecureStoreTest, ReportsUnopenableEntriesWithTheirTexts) {
    credentials.unavailable = true;
    expect_set("seed", "v", "file");  // creates the key file
    nlohmann::json members = file_members();
    // 11 bytes are one short of the nonce, and 27 are one short of nonce and tag together. The two
    // cases end in different errors.
    members["short"] = common::base64_encode(Bytes(11, 1));
    members["no tag"] = common::base64_encode(Bytes(27, 1));
    // The length of 40 is valid, but in the last group "AAB=" the B sets a bit that belongs to no
    // output byte, so the symbol at offset 38 is refused. In the next entry, 42 is the character
    // code of the asterisk.
    members["padding"] = std::string(38, 'A') + "B=";
    members["symbol"] = "AAAA*AAA";
    testing::write_text(store_file(), members.dump());

    const std::pair<std::string_view, std::string> cases[] = {
        {"short", std::string(corrupt_entry_error)},
        {"no tag", std::string(cipher_auth_error)},
        {"padding", "invalid Base64 last symbol, offset 38"},
        {"symbol", "invalid Base64 symbol 42, offset 4"},
    };
    for (const auto& [key, text] : cases) {
        const auto got = store.get(key);
        ASSERT_FALSE(got) << key;
        EXPECT_EQ(got.error(), text) << key;
    }
}

TEST_F(SecureStoreTest, KeyFileRules) {
    credentials.unavailable = true;
    expect_set("k", "v", "file");
    const auto key_file = data_dir / key_file_name;

    // A broken key file is replaced, and what it sealed can no longer be opened.
    for (const std::size_t size : {31u, 33u}) {
        SCOPED_TRACE(size);
        // Seals "k" again with the key now in use, because the round before replaced the key file.
        expect_set("k", "v", "file");
        testing::write_bytes(key_file, Bytes(size, 0x42));
        const auto got = store.get("k");
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error(), cipher_auth_error);
        // The failed read has already written the new key, in protected form, so its 32 bytes show
        // only after unprotect. Sizes 31 and 33 lie on either side of that length.
        EXPECT_EQ(protection.unprotect(testing::read_bytes(key_file))->size(), 32u);
    }

    // A raw 32-byte key from an earlier version opens its values and is protected afterwards.
    StoreKey legacy;
    legacy.fill(0x24);
    testing::write_bytes(key_file, Bytes(legacy.begin(), legacy.end()));
    testing::write_text(store_file(), nlohmann::json{{"k", *seal_value(legacy, "old value")}}.dump());
    expect_get("k", "file", "old value");
    // Reading alone was enough to rewrite the raw key in protected form with the same bytes. The
    // second read then opens the value through the protected file.
    EXPECT_EQ(*protection.unprotect(testing::read_bytes(key_file)), Bytes(legacy.begin(), legacy.end()));
    expect_get("k", "file", "old value");
}

TEST_F(SecureStoreTest, DeletesFromBothBackendsAndAcceptsMissingKeys) {
    expect_set("cred", "v", "keychain");
    expect_set("filed", std::string(2000, 'f'), "file");
    expect_set("kept", std::string(2000, 'k'), "file");
    for (const auto* key : {"cred", "filed", "nowhere"}) {
        SCOPED_TRACE(key);
        EXPECT_TRUE(store.remove(key));
        expect_get(key, "none", std::nullopt);
    }
    EXPECT_TRUE(credentials.entries.empty());
    // Only "kept" is left, so removing "filed" did not touch its neighbour in the same file.
    EXPECT_EQ(file_members().size(), 1u);
}

TEST_F(SecureStoreTest, FileFailuresReachTheCallerAsTheirText) {
    credentials.unavailable = true;
    std::filesystem::create_directories(store_file());  // a folder where the store file belongs
    const auto set = store.set("k", "v");
    ASSERT_FALSE(set);
    EXPECT_EQ(set.error(), std::generic_category().message(EISDIR));

    testing::TempFolder other;
    testing::write_text(other.path() / "plain-file", "x");
    // The parent of this data folder is a plain file, so the folder cannot be created. The store
    // below gets an empty path and fails with its own text. With credentials unavailable, all
    // three operations have to reach the file side.
    SecureStore blocked(credentials, protection, other.path() / "plain-file" / "com.varnel.app");
    SecureStore nowhere(credentials, protection, {});
    const std::pair<SecureStore*, std::string> cases[] = {
        {&blocked, std::generic_category().message(ENOTDIR)},
        {&nowhere, std::string(data_folder_unknown_error)},
    };
    for (const auto& [failing, text] : cases) {
        const auto got = failing->get("k");
        const auto set_result = failing->set("k", "v");
        const auto removed = failing->remove("k");
        ASSERT_FALSE(got || set_result || removed) << text;
        EXPECT_EQ(got.error(), text);
        EXPECT_EQ(set_result.error(), text);
        EXPECT_EQ(removed.error(), text);
    }
}

// An unreachable protection is not a broken key file. Replacing the key here would lose everything
// sealed with it, so the error is passed on, and the last read shows that the old key survived.
TEST_F(SecureStoreTest, KeepsTheKeyWhenTheProtectionCannotBeReached) {
    credentials.unavailable = true;
    expect_set("k", "v", "file");
    protection.unavailable = true;
    EXPECT_EQ(store.get("k").error(), "protection unavailable");
    protection.unavailable = false;
    expect_get("k", "file", "v");
}

// A missing value is written as an explicit null member, whereas a deletion answers with a bare
// null.
TEST(SecureStoreAnswers, HaveTheShapeOfTheCommandAnswers) {
    EXPECT_EQ(to_answer(GetResult{"keychain", "v"}).dump(), R"({"backend":"keychain","value":"v"})");
    EXPECT_EQ(to_answer(GetResult{"none", std::nullopt}).dump(), R"({"backend":"none","value":null})");
    EXPECT_EQ(to_answer(SetResult{"file"}).dump(), R"({"backend":"file"})");
    EXPECT_TRUE(to_answer(DeleteResult{}).is_null());
}

}  // namespace
}  // namespace varnel::store
