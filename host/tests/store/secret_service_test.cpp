// The store on the real Linux platform parts. run_with_keyring.sh sets VARNEL_TEST_SECRET_SERVICE
// to "running" (private bus with gnome-keyring), "locked" (the same, locked during the test) or
// "absent" (no session bus at all).
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include "platform/linux/data_protection.hpp"
#include "platform/linux/linux_secure_store.hpp"
#include "platform/linux/secret_service.hpp"
#include "platform/linux/xdg_paths.hpp"
#include "store/secure_store.hpp"

namespace varnel::platform::linux_impl {
namespace {

using Bytes = std::vector<std::uint8_t>;

std::string mode() {
    const char* value = std::getenv("VARNEL_TEST_SECRET_SERVICE");
    return value ? value : "";
}

Bytes read_bytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class LinuxSecureStore : public ::testing::Test {
protected:
    void SetUp() override {
        if (mode().empty()) GTEST_SKIP() << "run through run_with_keyring.sh";
        std::filesystem::remove_all(data_dir);
    }
    XdgPaths paths;
    std::filesystem::path data_dir = paths.data_dir();
    SecretServiceClient client;
    SecretServiceCredentialStore credentials{client};
    SecretServiceDataProtection protection{client};
    store::SecureStore secure_store{credentials, protection, data_dir};
    std::filesystem::path key_file() const { return data_dir / store::key_file_name; }
};

TEST_F(LinuxSecureStore, UsesTheSecretServiceWhenOneRuns) {
    if (mode() != "running") GTEST_SKIP() << "no Secret Service in this run";
    ASSERT_EQ(client.unavailable_reason(), std::nullopt);

    EXPECT_EQ(secure_store.set("deriv_token_set:7", "t\xC3\xB6ken").value().backend, "keychain");
    EXPECT_EQ(credentials.read("deriv_token_set:7.com.varnel.app").value(),
              (Bytes{'t', 0, 0xF6, 0, 'k', 0, 'e', 0, 'n', 0}));
    const auto got = secure_store.get("deriv_token_set:7");
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(got->backend, "keychain");
    EXPECT_EQ(got->value, "t\xC3\xB6ken");

    // Too long for a credential: the file takes it, and the older credential goes.
    const std::string long_value(1281, 'x');
    EXPECT_EQ(secure_store.set("deriv_token_set:7", long_value).value().backend, "file");
    EXPECT_FALSE(credentials.read("deriv_token_set:7.com.varnel.app"));
    EXPECT_EQ(secure_store.get("deriv_token_set:7").value().value, long_value);

    // The key file is wrapped by a key the Secret Service holds.
    const Bytes wrapped = read_bytes(key_file());
    ASSERT_GT(wrapped.size(), 4u);
    EXPECT_EQ(std::string(wrapped.begin(), wrapped.begin() + 4), "VPK1");
    EXPECT_EQ(protection.unprotect(wrapped).value().size(), 32u);

    EXPECT_TRUE(secure_store.remove("deriv_token_set:7"));
    EXPECT_EQ(secure_store.get("deriv_token_set:7").value().backend, "none");
    EXPECT_FALSE(credentials.erase("deriv_token_set:7.com.varnel.app"));
}

TEST_F(LinuxSecureStore, ProtectsALegacyRawKeyOnceTheSecretServiceRuns) {
    if (mode() != "running") GTEST_SKIP() << "no Secret Service in this run";
    const Bytes raw(32, 0x33);
    std::filesystem::create_directories(data_dir);
    std::ofstream(key_file(), std::ios::binary).write(reinterpret_cast<const char*>(raw.data()), 32);
    ASSERT_EQ(secure_store.set(std::string(600, 'k'), "v").value().backend,
              "file");  // key too long for a credential
    EXPECT_EQ(protection.unprotect(read_bytes(key_file())).value(), raw);
}

TEST_F(LinuxSecureStore, FallsBackToTheFileAtOnceWithoutASecretService) {
    if (mode() != "absent") GTEST_SKIP() << "a Secret Service runs in this run";
    ASSERT_NE(client.unavailable_reason(), std::nullopt);
    EXPECT_FALSE(credentials.write("k.com.varnel.app", "k", Bytes{1, 0}));
    EXPECT_FALSE(credentials.read("k.com.varnel.app"));

    ::testing::internal::CaptureStderr();
    const auto set = secure_store.set("deriv_identity:9", "identity");
    const std::string warning = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(set) << set.error();
    EXPECT_EQ(set->backend, "file");
    EXPECT_EQ(warning,
              "[Varnel] no Secret Service: the secure store key is protected by file permissions only\n");

    // The raw key, readable by its owner alone.
    struct stat st{};
    ASSERT_EQ(::stat(key_file().c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 32);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    const auto got = secure_store.get("deriv_identity:9");
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(got->backend, "file");
    EXPECT_EQ(got->value, "identity");
    EXPECT_TRUE(secure_store.remove("deriv_identity:9"));
}

// Locks the default keyring, as the session does when the screen locks or after a timeout.
bool lock_default_keyring() {
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    if (service == nullptr) {
        g_clear_error(&error);
        return false;
    }
    SecretCollection* collection = secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT,
                                                                    SECRET_COLLECTION_NONE, nullptr, &error);
    bool locked = false;
    if (collection != nullptr) {
        GList* objects = g_list_append(nullptr, collection);
        locked = secret_service_lock_sync(service, objects, nullptr, nullptr, &error) > 0;
        g_list_free(objects);
        g_object_unref(collection);
    }
    g_clear_error(&error);
    g_object_unref(service);
    return locked;
}

// With the keyring locked, the unlock attempt is dismissed (no prompter runs here) or never
// answered: every store command that needs the key fails, and neither the key file nor the
// wrapping key is replaced.
TEST_F(LinuxSecureStore, ALockedKeyringNeverReplacesTheStoreKey) {
    if (mode() != "locked") GTEST_SKIP() << "run through run_with_keyring.sh with a keyring to lock";
    const std::string long_value(1281, 'x');  // too long for a credential: the file takes it
    ASSERT_EQ(secure_store.set("deriv_token_set:3", long_value).value().backend, "file");
    const Bytes key_file_before = read_bytes(key_file());
    ASSERT_EQ(std::string(key_file_before.begin(), key_file_before.begin() + 4), "VPK1");

    ASSERT_TRUE(lock_default_keyring());
    const auto got = secure_store.get("deriv_token_set:3");
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), "the keyring holding the Varnel secret is locked");
    const auto set = secure_store.set("deriv_token_set:4", long_value);
    ASSERT_FALSE(set);
    EXPECT_EQ(set.error(), "the keyring holding the Varnel secret is locked");
    EXPECT_EQ(read_bytes(key_file()), key_file_before);
    // The wrapping key is still the only one, and would not be replaced.
    SecretServiceClient fresh_client;
    const Bytes other(32, 7);
    const auto replaced =
        fresh_client.store_new(SecretKind::key_wrap, {{"purpose", "secure_store.key"}}, "x", other);
    ASSERT_FALSE(replaced);
}

// A session bus that takes the connection but never answers, as a wedged bus or keyring would.
TEST(SecretServiceClientLimits, GivesUpOnABusThatNeverAnswers) {
    if (mode() != "absent") GTEST_SKIP() << "needs a process without a session bus connection";
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    ASSERT_NE(runtime, nullptr);
    const std::string socket_path = std::string(runtime) + "/silent-bus";
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    socket_path.copy(address.sun_path, sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + socket_path).c_str(), 1);

    SecretServiceClient client(std::chrono::milliseconds(300));
    SecretServiceCredentialStore credentials(client);
    EXPECT_EQ(client.unavailable_reason(), "the Secret Service did not answer within 300 ms");
    // Later calls do not wait again.
    const auto read = credentials.read("k.com.varnel.app");
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), "the Secret Service did not answer recently");

    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    ::close(listener);
    ::unlink(socket_path.c_str());
}

// The wired store keeps its files where they have always been, so existing users find them.
TEST_F(LinuxSecureStore, TheWiredStoreKeepsItsFilesInTheXdgDataFolder) {
    const char* data_home = std::getenv("XDG_DATA_HOME");
    ASSERT_NE(data_home, nullptr);
    const auto wired = make_linux_secure_store(paths);
    EXPECT_EQ(wired->data_dir(), std::filesystem::path(data_home) / "com.varnel.app");
}

}  // namespace
}  // namespace varnel::platform::linux_impl
