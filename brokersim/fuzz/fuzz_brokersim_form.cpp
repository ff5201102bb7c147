// The simulator's decoding of form bodies (the token endpoint) and of request targets (the
// authorisation page's query), fed arbitrary bytes. Besides not crashing, encoding and decoding
// must give back what went in.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "varnel/common/query.hpp"

using namespace varnel::common;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  // As a form body and as a request target.
  const auto form = parse_query(text);
  for (const auto& [key, value] : form) {
    if (key.size() > text.size() || value.size() > text.size()) __builtin_trap();
  }
  const std::string path = target_path(text);
  const std::string query = target_query(text);
  const bool has_query = text.find('?') != std::string_view::npos;
  if (path + (has_query ? "?" + query : std::string()) != text) __builtin_trap();
  (void)parse_query(query);

  // Any text survives a trip through the encoder, alone and as a form field.
  if (url_decode(url_encode(text)) != text) __builtin_trap();
  const auto half = size / 2;
  const std::string key(text.substr(0, half));
  const std::string value(text.substr(half));
  const auto pair =
      parse_query(url_encode(key) + "=" + url_encode(value) + "&" + url_encode(key) + "=second");
  if (pair.size() != 1 || pair.begin()->first != key || pair.begin()->second != value) __builtin_trap();
  return 0;
}
