#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace varnel::platform {

// Registers, for the current user, this executable as the handler of a URL scheme, started with
// the URL as its single argument.
class SchemeRegistration {
public:
    virtual ~SchemeRegistration() = default;
    [[nodiscard]] virtual std::expected<void, std::string> register_scheme(std::string_view scheme,
                                                                           std::string_view executable) = 0;
};

}  // namespace varnel::platform
