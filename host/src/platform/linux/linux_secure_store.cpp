#include "platform/linux/linux_secure_store.hpp"

#include "platform/linux/data_protection.hpp"
#include "platform/linux/secret_service.hpp"

namespace varnel::platform::linux_impl {
namespace {

// Base classes are built in order, so the platform parts exist before the store that uses them.
struct LinuxPlatformParts {
    SecretServiceClient client;
    SecretServiceCredentialStore credentials{client};
    SecretServiceDataProtection protection{client};
};

class LinuxSecureStore final : private LinuxPlatformParts, public store::SecureStore {
public:
    explicit LinuxSecureStore(std::filesystem::path data_dir)
        : SecureStore(credentials, protection, std::move(data_dir)) {}
};

}  // namespace

std::unique_ptr<store::SecureStore> make_linux_secure_store(Paths& paths) {
    return std::make_unique<LinuxSecureStore>(paths.data_dir());
}

}  // namespace varnel::platform::linux_impl
