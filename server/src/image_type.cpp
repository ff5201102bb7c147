/*
 * Tells PNG, JPEG and WebP apart by their opening bytes.
 */
#include "image_type.hpp"

namespace varnel {

std::optional<ImageType> sniff_image(std::string_view d) {
  if (d.size() >= 8 && d.substr(0, 8) == std::string_view("\x89PNG\r\n\x1a\n", 8))
    return ImageType{"png", "image/png"};
  if (d.size() >= 3 && d.substr(0, 3) == std::string_view("\xFF\xD8\xFF", 3))
    return ImageType{"jpg", "image/jpeg"};
  // Bytes 4 to 7 hold the RIFF size, which varies, so they are skipped.
  if (d.size() >= 12 && d.substr(0, 4) == "RIFF" && d.substr(8, 4) == "WEBP")
    return ImageType{"webp", "image/webp"};
  return std::nullopt;
}

}  // namespace varnel
