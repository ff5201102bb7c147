#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace varnel {

struct ImageType {
  std::string extension;  // "png", "jpg", "webp"
  std::string mime;
};

// Recognises PNG, JPEG and WebP by their first bytes; whatever a client claims is not trusted.
[[nodiscard]] std::optional<ImageType> sniff_image(std::string_view data);

}  // namespace varnel
