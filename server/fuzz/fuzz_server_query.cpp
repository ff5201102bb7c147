// Query strings and percent-encoded path parts from the outside.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "varnel/common/query.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // Decoding never grows the text.
  if (varnel::common::url_decode(text).size() > text.size()) __builtin_trap();
  const auto query = varnel::common::parse_query(text);
  size_t total = 0;
  for (const auto& [key, value] : query) total += key.size() + value.size();
  if (total > text.size()) __builtin_trap();
  return 0;
}
