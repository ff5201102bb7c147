#pragma once
#include <expected>
#include <string>

namespace varnel {

// Reads the signing secret from `path`, creating it (mode 0600, 32 random bytes as hex) when absent.
[[nodiscard]] std::expected<std::string, std::string> load_or_create_secret(const std::string& path);

}  // namespace varnel
