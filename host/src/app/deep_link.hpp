#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace varnel::app {

// The deep link carried by a command line, if any: exactly one argument after the program path,
// parsing as an absolute URL of the given scheme. Anything else carries none.
[[nodiscard]] std::optional<std::string> deep_link_from_args(std::span<const std::string> args,
                                                             std::string_view scheme);

// The deep-link service: the current URL list, replaced by every command line that carries a link.
class DeepLinks {
public:
    explicit DeepLinks(std::string scheme) : m_scheme(std::move(scheme)) {}

    // Runs the argument handling; answers the new list when the command line carried a link
    // (the caller emits it to the UI), nothing otherwise.
    std::optional<std::vector<std::string>> handle_args(std::span<const std::string> args);

    // The current list, or nothing when no link has arrived yet.
    [[nodiscard]] const std::optional<std::vector<std::string>>& current() const { return m_current; }

private:
    std::string m_scheme;
    std::optional<std::vector<std::string>> m_current;
};

}  // namespace varnel::app
