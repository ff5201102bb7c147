// The review photo's metadata removal fed arbitrary bytes as each of the three types. What comes
// out may grow only by the few bytes of a rewritten JPEG orientation block or a WebP pad byte, and
// must pass a second time unchanged.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "image_metadata.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  for (const std::string_view ext : {"jpg", "png", "webp"}) {
    const auto out = varnel::strip_image_metadata(input, ext);
    if (!out) continue;
    if (out->size() > size + 8) __builtin_trap();
    const auto again = varnel::strip_image_metadata(*out, ext);
    if (!again || *again != *out) __builtin_trap();
  }
  return 0;
}
