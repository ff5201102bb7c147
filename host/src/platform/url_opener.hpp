#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace varnel::platform {

// Hands a URL to the system's default handler for its scheme and returns once the handler has
// been started. Callers check the URL first; this only launches.
class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    [[nodiscard]] virtual std::expected<void, std::string> open(std::string_view url) = 0;
};

}  // namespace varnel::platform
