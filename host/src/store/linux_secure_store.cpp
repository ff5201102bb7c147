#include "platform/linux/data_protection.hpp"
#include "platform/linux/secret_service.hpp"
#include "store/secure_store.hpp"

namespace varnel::store {
namespace {

// Base classes are built in order, so the platform parts exist before the store that uses them.
struct LinuxPlatformParts {
    platform::linux_impl::SecretServiceClient client;
    platform::linux_impl::SecretServiceCredentialStore credentials{client};
    platform::linux_impl::SecretServiceDataProtection protection{client};
};

class LinuxSecureStore final : private LinuxPlatformParts, public SecureStore {
public:
    LinuxSecureStore() : SecureStore(credentials, protection, default_data_dir()) {}
};

}  // namespace

std::unique_ptr<SecureStore> make_linux_secure_store() { return std::make_unique<LinuxSecureStore>(); }

}  // namespace varnel::store
