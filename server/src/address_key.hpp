#pragma once
#include <string>
#include <string_view>

namespace varnel {

// The key per-address limits count a caller under. An IPv4 address stands for itself (also when it
// arrives mapped into IPv6); an IPv6 address stands for its /64, the block one subscriber is usually
// given, so that walking through the addresses of one block gains nothing. Text that is no address
// is its own key.
[[nodiscard]] std::string address_key(std::string_view address);

}  // namespace varnel
