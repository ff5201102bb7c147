#pragma once
// Decoding of query strings and application/x-www-form-urlencoded bodies. Kept apart from the
// HTTP code so that it can be fuzzed on its own.
#include <map>
#include <string>
#include <string_view>

namespace varnel::common {

// "+" becomes a space and "%XY" the byte XY; a "%" not followed by two hex digits stays as it is.
[[nodiscard]] std::string url_decode(std::string_view text);
// Everything but letters, digits and "-._~" as "%XY".
[[nodiscard]] std::string url_encode(std::string_view text);
// Query strings and form bodies; a repeated key keeps its first value, empty pairs are skipped.
[[nodiscard]] std::map<std::string, std::string> parse_query(std::string_view text);
// The part of a request target before "?", and the part after it.
[[nodiscard]] std::string target_path(std::string_view target);
[[nodiscard]] std::string target_query(std::string_view target);

}  // namespace varnel::common
