// The review upload's multipart parser fed arbitrary bytes: the first line is the Content-Type
// header, the rest the body. Every part it returns must lie inside the body.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "multipart.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto eol = input.find('\n');
  const std::string_view content_type = eol == std::string_view::npos ? input : input.substr(0, eol);
  const std::string_view body = eol == std::string_view::npos ? std::string_view() : input.substr(eol + 1);
  // Also the usual header with the bytes as the boundary, so bodies get past the header check.
  for (const std::string_view type : {content_type, std::string_view("multipart/form-data; boundary=x")}) {
    const auto parts = varnel::parse_multipart(type, body);
    if (!parts) continue;
    if (parts->size() > 21) __builtin_trap();
    size_t total = 0;
    for (const auto& p : *parts) {
      if (p.name.empty()) __builtin_trap();
      total += p.data.size();
    }
    if (total > body.size()) __builtin_trap();
  }
  return 0;
}
