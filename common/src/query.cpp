/*
 * Splits request targets into path and query, and converts between query text and plain strings. A
 * target goes through target_query and then parse_query, which splits first and decodes each piece
 * afterwards; an encoded & or = therefore stays part of its value, as q=x%26y gives "x&y".
 */
#include "varnel/common/query.hpp"

#include <cctype>

namespace varnel::common {

namespace {
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

// %41 becomes 4 * 16 + 1 = 65, the letter A. A % without two hex digits after it, as in "5%" or
// "%zz", is kept as it stands.
std::string url_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      out.push_back(' ');
    } else if (c == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
               hex_value(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
      i += 2;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string url_encode(std::string_view text) {
  static constexpr char k_hex[] = "0123456789ABCDEF";
  std::string out;
  // Taken as unsigned char because isalnum needs a non-negative value and the shift below must
  // give 0 to 15: byte 0xC3 becomes %C3.
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(k_hex[c >> 4]);
      out.push_back(k_hex[c & 15]);
    }
  }
  return out;
}

std::map<std::string, std::string> parse_query(std::string_view text) {
  std::map<std::string, std::string> out;
  while (!text.empty()) {
    const auto amp = text.find('&');
    const std::string_view pair = text.substr(0, amp);
    text = amp == std::string_view::npos ? std::string_view() : text.substr(amp + 1);
    if (pair.empty()) continue;
    const auto eq = pair.find('=');
    std::string key = url_decode(pair.substr(0, eq));
    std::string value = eq == std::string_view::npos ? std::string() : url_decode(pair.substr(eq + 1));
    // emplace keeps the first value of a repeated key: a=1&&b&a=2 gives a = "1" and b = "".
    out.emplace(std::move(key), std::move(value));
  }
  return out;
}

std::string target_path(std::string_view target) { return std::string(target.substr(0, target.find('?'))); }

// Only the first ? separates, so /a?b?c has the query "b?c".
std::string target_query(std::string_view target) {
  const auto q = target.find('?');
  return q == std::string_view::npos ? std::string() : std::string(target.substr(q + 1));
}

}  // namespace varnel::common
