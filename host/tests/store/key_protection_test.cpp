// The key-file protection on a fake keyring, under the real store: whatever the keyring does
// (locked, unlock prompt dismissed, no answer, wrapping key not shown), an existing wrapping key
// and an existing key file are never replaced, and the command fails with the keyring's text.
#include <gtest/gtest.h>

#include "platform/linux/data_protection.hpp"
#include "store/fakes.hpp"
#include "store/secure_store.hpp"

namespace varnel::platform::linux_impl {
namespace {

using store::testing::Bytes;

// Holds at most one wrapping key and answers according to state. Both lookup and store_new ask
// failure_text first, so in any state but unlocked they fail before looking at wrap_key, which
// outlives every state change.
class FakeKeyring final : public SecretKeyring {
public:
    enum class State { unlocked, locked, dismissed, unanswered, absent };
    State state = State::unlocked;
    std::optional<Bytes> wrap_key;  // the one item this fake can hold
    // Counts successful stores only, so a 1 at the end of a test shows the wrapping key was
    // created once and not stored again.
    int stores = 0;

    std::expected<std::optional<Bytes>, std::string> lookup(SecretKind kind,
                                                            const SecretAttributes&) override {
        EXPECT_EQ(kind, SecretKind::key_wrap);
        if (auto failure = failure_text()) return std::unexpected(*failure);
        // An empty optional is a successful answer that says there is no such item, which is
        // different from the error of a locked keyring.
        return wrap_key;
    }
    std::expected<void, std::string> store_new(SecretKind, const SecretAttributes&, std::string_view,
                                               std::span<const std::uint8_t> secret) override {
        if (auto failure = failure_text()) return std::unexpected(*failure);
        // An existing item is refused, not overwritten, so code that tries to store without
        // looking first gets an error.
        if (wrap_key)
            return std::unexpected(
                std::string("the Secret Service already holds this item; it is not replaced"));
        wrap_key = Bytes(secret.begin(), secret.end());
        ++stores;
        return {};
    }
    // In the absent state lookup fails with a text just as in the locked one; this flag is what
    // tells the two apart.
    bool service_absent() override { return state == State::absent; }

private:
    std::optional<std::string> failure_text() const {
        switch (state) {
            case State::unlocked:
                return std::nullopt;
            // A dismissed prompt leaves the item locked: the real client reports both alike.
            case State::locked:
            case State::dismissed:
                return "the keyring holding the Varnel secret is locked";
            case State::unanswered:
                return "the Secret Service did not answer within 3000 ms";
            case State::absent:
                return "no D-Bus session bus";
        }
        return std::nullopt;
    }
};

// The members depend on their order: protection refers to keyring, and secure_store is built from
// credentials, protection and the folder's path. Destruction runs in reverse, so the folder is
// removed last.
class KeyProtection : public ::testing::Test {
protected:
    store::testing::TempFolder folder;
    store::testing::FakeCredentialStore credentials;  // refuses writes: every value goes to the file
    FakeKeyring keyring;
    SecretServiceDataProtection protection{keyring};
    store::SecureStore secure_store{credentials, protection, folder.path()};

    void SetUp() override { credentials.refuse_writes = true; }
    std::filesystem::path key_file() const { return folder.path() / store::key_file_name; }
};

TEST_F(KeyProtection, ABlockedKeyringFailsTheCommandAndReplacesNothing) {
    // This first set creates the wrapping key, the key file and the store file, which together
    // form the snapshot for the comparisons below.
    ASSERT_EQ(secure_store.set("deriv_token_set:1", "tokens").value().backend, "file");
    ASSERT_TRUE(keyring.wrap_key);
    const Bytes wrap_key = *keyring.wrap_key;
    const Bytes key_file_before = store::testing::read_bytes(key_file());
    const std::string store_file_before = store::testing::read_text(folder.path() / store::store_file_name);

    const std::pair<FakeKeyring::State, const char*> cases[] = {
        {FakeKeyring::State::locked, "the keyring holding the Varnel secret is locked"},
        {FakeKeyring::State::dismissed, "the keyring holding the Varnel secret is locked"},
        {FakeKeyring::State::unanswered, "the Secret Service did not answer within 3000 ms"},
    };
    for (const auto& [state, text] : cases) {
        keyring.state = state;
        // The set above already used the key through this same object, so a failing get also shows
        // that the key is not answered from memory.
        const auto got = secure_store.get("deriv_token_set:1");
        ASSERT_FALSE(got) << text;
        EXPECT_EQ(got.error(), text);
        // A second name is used so that a write slipping through would change the store file and
        // be caught by the comparison below.
        const auto set = secure_store.set("deriv_token_set:2", "more tokens");
        ASSERT_FALSE(set) << text;
        EXPECT_EQ(set.error(), text);

        // An optional compares unequal to a value when it is empty, so a lost wrapping key fails
        // here as well as a changed one.
        EXPECT_EQ(keyring.wrap_key, wrap_key) << text;
        EXPECT_EQ(store::testing::read_bytes(key_file()), key_file_before) << text;
        EXPECT_EQ(store::testing::read_text(folder.path() / store::store_file_name), store_file_before)
            << text;
    }
    EXPECT_EQ(keyring.stores, 1);

    // Unlocking alone must bring the value back, with the same store object and no repair step.
    keyring.state = FakeKeyring::State::unlocked;
    EXPECT_EQ(secure_store.get("deriv_token_set:1").value().value, "tokens");
}

TEST_F(KeyProtection, AWrappingKeyTheKeyringDoesNotShowKeepsTheKeyFile) {
    ASSERT_EQ(secure_store.set("deriv_token_set:1", "tokens").value().backend, "file");
    const Bytes wrap_key = *keyring.wrap_key;
    const Bytes key_file_before = store::testing::read_bytes(key_file());

    // The state stays unlocked, so lookup succeeds and finds nothing. Since a key file exists, a
    // fresh wrapping key could not open it, and set has to fail instead of creating one.
    keyring.wrap_key.reset();  // another keyring holds it, or its database is closed
    const auto set = secure_store.set("deriv_token_set:2", "more tokens");
    ASSERT_FALSE(set);
    EXPECT_EQ(set.error(), "the Secret Service holds no store wrapping key");
    EXPECT_EQ(store::testing::read_bytes(key_file()), key_file_before);
    EXPECT_FALSE(keyring.wrap_key);

    // The old value opens again once the same bytes are back, which proves that the key file and
    // the wrapping key still belong together.
    keyring.wrap_key = wrap_key;
    EXPECT_EQ(secure_store.get("deriv_token_set:1").value().value, "tokens");
}

TEST_F(KeyProtection, ALockedKeyringNeverDowngradesANewKeyToFilePermissions) {
    // Nothing is on disk yet, so there is no old key to protect. The set must still fail, because
    // a locked keyring is a present one and does not allow the raw key file used when no service
    // exists.
    keyring.state = FakeKeyring::State::locked;
    const auto set = secure_store.set("deriv_token_set:1", "tokens");
    ASSERT_FALSE(set);
    EXPECT_EQ(set.error(), "the keyring holding the Varnel secret is locked");
    EXPECT_FALSE(std::filesystem::exists(key_file()));
    EXPECT_EQ(keyring.stores, 0);
}

TEST_F(KeyProtection, AKeyFileWithoutItsWrappingKeyReusesTheWrappingKey) {
    ASSERT_TRUE(secure_store.set("deriv_token_set:1", "tokens"));
    const Bytes wrap_key = *keyring.wrap_key;
    // Both files go, while the wrapping key stays in the keyring. The next set must find that key
    // by lookup and wrap a new store key with it; trying to store another would be refused by the
    // fake, and the set would fail.
    std::filesystem::remove(key_file());
    std::filesystem::remove(folder.path() / store::store_file_name);

    ASSERT_EQ(secure_store.set("deriv_token_set:1", "tokens").value().backend, "file");
    EXPECT_EQ(keyring.wrap_key, wrap_key);
    EXPECT_EQ(keyring.stores, 1);
}

TEST_F(KeyProtection, WithoutAnySecretServiceTheKeyIsKeptRaw) {
    // This is the one state in which service_absent is true, and the one in which a raw key file
    // is accepted.
    keyring.state = FakeKeyring::State::absent;
    ::testing::internal::CaptureStderr();
    // The fallback writes a warning to stderr, which the capture around this call keeps out of the
    // test output.
    ASSERT_EQ(secure_store.set("deriv_token_set:1", "tokens").value().backend, "file");
    (void)::testing::internal::GetCapturedStderr();
    // Exactly 32 bytes means the key alone, with no wrapping around it.
    EXPECT_EQ(store::testing::read_bytes(key_file()).size(), 32u);
}

}  // namespace
}  // namespace varnel::platform::linux_impl
