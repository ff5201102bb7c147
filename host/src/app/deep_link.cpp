/*
 * Turns a command line into the current deep link: a free function judges the arguments, and
 * DeepLinks keeps an accepted link.
 */
#include "app/deep_link.hpp"

#include "app/url.hpp"

namespace varnel::app {

std::optional<std::string> deep_link_from_args(std::span<const std::string> args, std::string_view scheme) {
    if (args.size() != 2) return std::nullopt;  // the program path and exactly one argument
    const std::string& candidate = args[1];
    auto url = parse_absolute_url(candidate);
    if (!url || url->scheme != scheme) return std::nullopt;
    // The link is returned exactly as given, not rebuilt from its parsed parts.
    return candidate;
}

std::optional<std::vector<std::string>> DeepLinks::handle_args(std::span<const std::string> args) {
    auto link = deep_link_from_args(args, m_scheme);
    if (!link) return std::nullopt;
    m_current = std::vector<std::string>{std::move(*link)};
    return m_current;
}

}  // namespace varnel::app
