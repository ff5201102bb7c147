// Session tokens from the outside: arbitrary text must be refused or give claims that sign back
// to a token that verifies to the same claims; base64url decoding must round-trip.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "jwt.hpp"
#include "varnel/common/codec.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  static const varnel::Jwt jwt("fuzz-secret-0123456789abcdef0123456789");

  if (auto claims = jwt.verify(text, 1'800'000'000)) {
    const auto again = jwt.verify(jwt.sign(*claims), 1'800'000'000);
    if (!again || again->user_id != claims->user_id || again->token_version != claims->token_version ||
        again->expires_at != claims->expires_at || again->viewer_id != claims->viewer_id)
      __builtin_trap();
  }
  if (auto decoded = varnel::common::base64url_decode(text)) {
    const auto encoded = varnel::common::base64url_encode(*decoded);
    const auto back = varnel::common::base64url_decode(encoded);
    if (!back || *back != *decoded) __builtin_trap();
  }
  return 0;
}
