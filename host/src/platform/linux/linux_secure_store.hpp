#pragma once

#include <memory>

#include "platform/paths.hpp"
#include "store/secure_store.hpp"

namespace varnel::platform::linux_impl {

// The secure store wired to the Secret Service and the Secret Service data protection, keeping its
// files in paths.data_dir(). The returned object owns its platform parts.
[[nodiscard]] std::unique_ptr<store::SecureStore> make_linux_secure_store(Paths& paths);

}  // namespace varnel::platform::linux_impl
