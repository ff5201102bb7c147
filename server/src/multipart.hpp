#pragma once
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace varnel {

struct FormPart {
  std::string name;
  std::string filename;  // empty for plain fields
  bool is_file = false;
  std::string content_type;
  std::string data;
};

// Splits a multipart/form-data body. The error says what is wrong with it.
[[nodiscard]] std::expected<std::vector<FormPart>, std::string> parse_multipart(std::string_view content_type,
                                                                                std::string_view body);

}  // namespace varnel
