#pragma once

#include <span>

#include "platform/web_shell.hpp"

namespace varnel::app {

// The application icon built into the executable (generated from host/icons): PNG images at 32,
// 128 and 256 pixels, then the SVG (size 0).
[[nodiscard]] std::span<const platform::IconImage> app_icons();

}  // namespace varnel::app
