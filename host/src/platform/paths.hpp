#pragma once

#include <expected>
#include <string>

namespace varnel::platform {

// Per-user locations the host needs.
class Paths {
public:
    virtual ~Paths() = default;
    [[nodiscard]] virtual std::expected<std::string, std::string> executable() = 0;
    [[nodiscard]] virtual std::string current_directory() = 0;
    // Persistent per-user data of the host (the secure store's files); empty when no such folder
    // can be determined.
    [[nodiscard]] virtual std::string data_dir() = 0;
    // Persistent per-user data of the web view (local storage survives restarts).
    [[nodiscard]] virtual std::string website_data_dir() = 0;
    [[nodiscard]] virtual std::string cache_dir() = 0;
};

}  // namespace varnel::platform
