#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace varnel::app {

// One file of the UI build, Brotli-compressed into the executable.
struct EmbeddedFile {
    std::string_view path;  // absolute from the root: "/index.html"
    std::string_view mime_type;
    const unsigned char* data;
    std::size_t size;
    std::size_t original_size;
};

// The files compiled into this executable (generated at build time; empty when the UI was not
// built).
[[nodiscard]] std::span<const EmbeddedFile> embedded_files();

}  // namespace varnel::app
