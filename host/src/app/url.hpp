#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace varnel::app {

// The parts of an absolute URL this host needs to decide what to do with it.
struct ParsedUrl {
    std::string scheme;     // lower case
    std::string authority;  // empty unless the URL has "//"
    bool has_authority = false;
    std::string rest;  // everything after "scheme:" (and after the authority if there is one)
};

// Parses an absolute URL ("scheme:..."). Relative references, Windows drive paths ("C:\x"),
// UNC paths, text with spaces or control characters and empty remainders are refused.
[[nodiscard]] std::expected<ParsedUrl, std::string> parse_absolute_url(std::string_view text);

// The check every URL passes before it is handed to the system's default handler: an absolute
// http, https, mailto or tel URL. Web URLs need a host.
[[nodiscard]] std::expected<ParsedUrl, std::string> check_external_url(std::string_view text);

}  // namespace varnel::app
