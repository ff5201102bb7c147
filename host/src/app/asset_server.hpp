#pragma once

#include <span>
#include <string_view>

#include "app/embedded_files.hpp"
#include "platform/web_shell.hpp"

namespace varnel::app {

// Answers a request for one of the app's own files: decompresses the embedded copy. Without any
// embedded files the page is an explanation instead of a blank window.
[[nodiscard]] platform::AssetResponse serve_asset(std::span<const EmbeddedFile> files, std::string_view path);

}  // namespace varnel::app
