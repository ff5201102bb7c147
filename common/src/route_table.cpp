/*
 * Splits a path into its non-empty segments without decoding them: repeated, leading and trailing
 * slashes vanish, so /a//b/ gives a and b, and / gives none.
 */
#include "varnel/common/route_table.hpp"

namespace varnel::common {

std::vector<std::string> split_path(std::string_view path) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < path.size()) {
    if (path[i] == '/') {
      ++i;
      continue;
    }
    const auto next = path.find('/', i);
    out.emplace_back(path.substr(i, next == std::string_view::npos ? std::string_view::npos : next - i));
    if (next == std::string_view::npos) break;
    i = next;
  }
  return out;
}

}  // namespace varnel::common
